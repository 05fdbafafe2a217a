// Instance objects that are local endpoints: they vanish with their process
// however it ends, and a control window refuses messages from other users.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/Platform.h"
#include "tests/common/TempFolder.h"
#include "tests/common/WindowTestSupport.h"

namespace ostrel {
namespace {

using test::DispatchAll;
using test::FindWindowTitled;
using test::RecordingWindow;

constexpr uid_t kNobody = 65534;

int WaitForChild(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a child process; its result becomes the exit code.
template <class Body>
int RunInChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body() ? 0 : 1);
  return WaitForChild(child);
}

std::string UniqueName(std::string_view prefix, std::string_view what) {
  return std::string(prefix) + "Ostrel test " + std::to_string(test::ProcessNumber()) + " " +
         std::string(what);
}

TEST(PosixEndpoints, VanishWhenTheHolderIsKilled) {
  platform::Platform& native = platform::Native();
  const std::string mutexName = UniqueName("MUTEX:", "killed");
  const std::string title = UniqueName("WINDOW:", "killed");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);

  const pid_t holder = ::fork();
  if (holder == 0) {
    auto mutex = native.objects.CreateMutexObject(mutexName, true);
    RecordingWindow window(native.windows);
    const bool ok = mutex && window.Exists() && window.Window().SetTitle(title);
    const char signal = ok ? '1' : '0';
    [[maybe_unused]] const ssize_t written = ::write(ready[1], &signal, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(signal, '1');

  EXPECT_NE(native.objects.OpenMutexObject(mutexName, platform::kMutexAllAccess, true), nullptr);
  EXPECT_TRUE(FindWindowTitled(native.windows, title));

  ::kill(holder, SIGKILL);
  EXPECT_EQ(WaitForChild(holder), 128 + SIGKILL);
  EXPECT_EQ(native.objects.OpenMutexObject(mutexName, platform::kMutexAllAccess, true), nullptr);
  EXPECT_FALSE(FindWindowTitled(native.windows, title));
  // Nothing stale: the names can be taken again at once.
  EXPECT_NE(native.objects.CreateMutexObject(mutexName, true), nullptr);
  RecordingWindow again(native.windows);
  EXPECT_TRUE(again.Window().SetTitle(title));
}

TEST(PosixEndpoints, WindowRefusesMessagesFromAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  platform::WindowSystem& windows = platform::Native().windows;
  RecordingWindow window(windows);
  const std::string title = UniqueName("WINDOW:", "foreign");
  ASSERT_TRUE(window.Window().SetTitle(title));
  DispatchAll(windows);

  const auto postFromChild = [&](bool asNobody) {
    return RunInChild([&] {
      if (asNobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return false;
      const auto found = FindWindowTitled(windows, title);
      return found && windows.PostWindowMessage(*found, {0x3363, 0, 0});
    });
  };

  // The datagram is delivered to the endpoint but dropped when dispatched.
  ASSERT_EQ(postFromChild(true), 0);
  DispatchAll(windows);
  EXPECT_TRUE(window.Received.empty());

  // The same from a process of our own user arrives.
  ASSERT_EQ(postFromChild(false), 0);
  DispatchAll(windows);
  EXPECT_EQ(window.Received.size(), 1u);
}

}  // namespace
}  // namespace ostrel
