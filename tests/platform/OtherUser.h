#pragma once

// A process of another local user, for tests that run as root: a forked child
// that becomes nobody and runs its steps one at a time, when the test asks.
// POSIX only.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <utility>
#include <vector>

namespace ostrel::test {

inline constexpr uid_t kNobody = 65534;

inline bool CanActAsAnotherUser() {
  return ::geteuid() == 0;
}

// The exit code of a child, or 128 + the signal that ended it.
inline int WaitForChild(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// When the child is to dispatch messages, make it before this process makes
// the windows of the test: the child's copy of a window would otherwise take
// the messages that are sent to it.
class OtherUser {
 public:
  using Step = std::function<bool()>;

  explicit OtherUser(std::vector<Step> steps) {
    int toChild[2];
    int toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(toChild[1]);
      ::close(toParent[0]);
      const bool becameNobody = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
      for (Step& step : steps) {
        char go = 0;
        if (::read(toChild[0], &go, 1) != 1) break;
        const char result = becameNobody && step() ? '1' : '0';
        if (::write(toParent[1], &result, 1) != 1) break;
      }
      // Nothing of the parent's that the child inherited is torn down.
      ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    go_ = toChild[1];
    results_ = toParent[0];
  }

  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  ~OtherUser() {
    if (go_ >= 0) ::close(go_);
    if (results_ >= 0) ::close(results_);
    if (child_ > 0) WaitForChild(child_);
  }

  // Runs the next step in the child; its result.
  bool Next() {
    const char go = 'g';
    char result = 0;
    return go_ >= 0 && ::write(go_, &go, 1) == 1 && ::read(results_, &result, 1) == 1 &&
           result == '1';
  }

 private:
  pid_t child_ = -1;
  int go_ = -1;
  int results_ = -1;
};

}  // namespace ostrel::test
