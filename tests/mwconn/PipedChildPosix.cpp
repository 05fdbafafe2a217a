#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "PipedChild.h"

extern char** environ;

namespace ostrel::test {

namespace {

class PosixChild : public PipedChild {
 public:
  PosixChild(pid_t pid, int input, int output) : Pid_(pid), Input_(input), Output_(output) {}

  ~PosixChild() override {
    CloseInput();
    Kill();
    close(Output_);
  }

  void Kill() override {
    if (ExitCode_) return;
    kill(Pid_, SIGKILL);
    int status = 0;
    while (waitpid(Pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ExitCode_ = 128 + SIGKILL;
  }

  void Write(std::string_view bytes) override {
    while (!bytes.empty() && Input_ >= 0) {
      const ssize_t written = write(Input_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;  // the child has gone; its output tells the test
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  void CloseInput() override {
    if (Input_ >= 0) close(Input_);
    Input_ = -1;
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t count = read(Output_, buffer, size);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return 0;
    }
  }

  bool RequestEnd(EndRequest request) override {
    return kill(Pid_, request == EndRequest::Terminate ? SIGTERM : SIGINT) == 0;
  }

  // Waits on the child's pidfd, which becomes readable when the child ends, so
  // the wait returns at once instead of at the next turn of a polling loop.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout) override {
    if (ExitCode_) return ExitCode_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, Pid_, 0));
    if (pidfd < 0) throw std::runtime_error("pidfd_open");
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ended{pidfd, POLLIN, 0};
      const int ready = poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      break;
    }
    close(pidfd);
    int status = 0;
    if (waitpid(Pid_, &status, WNOHANG) == Pid_) {
      ExitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return ExitCode_;
  }

 private:
  pid_t Pid_;
  int Input_;
  int Output_;
  std::optional<int> ExitCode_;
};

}  // namespace

std::unique_ptr<PipedChild> StartChild(const std::string& program,
                                       const std::vector<std::string>& arguments) {
  // A child that went away must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int result =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(input[0]);
  close(output[1]);
  if (result != 0) {
    close(input[1]);
    close(output[0]);
    throw std::runtime_error("cannot start " + program);
  }
  return std::make_unique<PosixChild>(pid, input[1], output[0]);
}

unsigned CurrentProcessId() {
  return static_cast<unsigned>(getpid());
}

std::size_t OpenHandleCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::size_t SharedViewCount() {
  std::ifstream maps("/proc/self/maps");
  std::size_t count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find(" /dev/shm/") != std::string::npos) ++count;
  }
  return count;
}

bool AccessRightsBind() {
  if (geteuid() != 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace ostrel::test
