// Instance objects as files in the user's own folder: they vanish with their
// process however it ends, another user can neither take their names nor
// reach them, and a control window refuses messages from other users.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/posix/LocalEndpoint.h"
#include "tests/common/TempFolder.h"
#include "tests/common/WindowTestSupport.h"
#include "tests/platform/OtherUser.h"

namespace ostrel {
namespace {

using test::DispatchAll;
using test::DispatchUntil;
using test::FindWindowTitled;
using test::kNobody;
using test::OtherUser;
using test::RecordingWindow;
using test::WaitForChild;

std::string UniqueName(std::string_view prefix, std::string_view what) {
  return std::string(prefix) + "Ostrel test " + std::to_string(test::ProcessNumber()) + " " +
         std::string(what);
}

bool MutexIsHeld(const std::string& name) {
  return platform::Native().objects.OpenMutexObject(name, platform::kMutexAllAccess, true) !=
         nullptr;
}

std::string FolderPath() {
  const auto folder = platform::posix::ObjectFolder::Open();
  return folder ? folder->Path() : std::string();
}

// Takes both instance names, which nobody else may hold, into mutex and
// window, and shows that they work: the mutex is held, and a message posted
// to the window found by its title arrives.
::testing::AssertionResult TakeFreeNames(platform::Platform& native, const std::string& mutexName,
                                         const std::string& title,
                                         std::unique_ptr<platform::KernelObject>& mutex,
                                         std::optional<RecordingWindow>& window,
                                         std::uint32_t message) {
  if (MutexIsHeld(mutexName)) return ::testing::AssertionFailure() << "the mutex is held";
  if (FindWindowTitled(native.windows, title)) {
    return ::testing::AssertionFailure() << "a window has the title";
  }
  mutex = native.objects.CreateMutexObject(mutexName, true);
  if (!mutex || !MutexIsHeld(mutexName)) {
    return ::testing::AssertionFailure() << "the mutex was not taken";
  }
  window.emplace(native.windows);
  if (!window->Window().SetTitle(title)) {
    return ::testing::AssertionFailure() << "the title was not taken";
  }
  const auto found = FindWindowTitled(native.windows, title);
  if (!found || !native.windows.PostWindowMessage(*found, {message, 0, 0})) {
    return ::testing::AssertionFailure() << "the window was not reached by its title";
  }
  if (!DispatchUntil(native.windows, [&] { return !window->Received.empty(); })) {
    return ::testing::AssertionFailure() << "the message did not arrive";
  }
  return ::testing::AssertionSuccess();
}

TEST(PosixEndpoints, KilledHoldersLeaveNothingInTheWay) {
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

  EXPECT_TRUE(MutexIsHeld(mutexName));
  EXPECT_TRUE(FindWindowTitled(native.windows, title));

  ::kill(holder, SIGKILL);
  EXPECT_EQ(WaitForChild(holder), 128 + SIGKILL);
  // The files stay behind, but neither counts as held any more...
  const std::filesystem::path folder = FolderPath();
  EXPECT_TRUE(std::filesystem::is_socket(folder / title));
  EXPECT_TRUE(std::filesystem::exists(folder / mutexName));
  // ...and both names can be taken again at once, and work.
  std::unique_ptr<platform::KernelObject> mutex;
  std::optional<RecordingWindow> again;
  ASSERT_TRUE(TakeFreeNames(native, mutexName, title, mutex, again, 0x3005));

  // Released in order, they leave no file.
  mutex.reset();
  again->Destroy();
  EXPECT_FALSE(std::filesystem::exists(folder / mutexName));
  EXPECT_FALSE(std::filesystem::exists(folder / title));
}

// Several processes that start at once on the names of a killed instance:
// exactly one of them gets each name, and the window's name leads to the
// winner (a loser never removes the winner's fresh socket file).
TEST(PosixEndpoints, RacingTakeOversOfLeftOverNamesHaveOneWinner) {
  platform::Platform& native = platform::Native();
  const std::string mutexName = UniqueName("MUTEX:", "race");
  const std::string title = UniqueName("WINDOW:", "race");
  const pid_t killed = ::fork();
  if (killed == 0) {
    platform::posix::NamedLock::Outcome outcome;
    auto lock = platform::posix::NamedLock::Take(mutexName, outcome);
    RecordingWindow window(native.windows);
    if (lock && window.Window().SetTitle(title)) ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  ASSERT_EQ(WaitForChild(killed), 128 + SIGKILL);

  constexpr int kRacers = 8;
  int start[2];
  int results[2];
  int done[2];
  ASSERT_EQ(::pipe(start), 0);
  ASSERT_EQ(::pipe(results), 0);
  ASSERT_EQ(::pipe(done), 0);
  std::vector<pid_t> racers;
  for (int i = 0; i < kRacers; ++i) {
    const pid_t racer = ::fork();
    if (racer == 0) {
      ::close(start[1]);
      ::close(done[1]);
      char go;
      if (::read(start[0], &go, 1) != 0) ::_exit(3);  // all start when the pipe closes
      platform::posix::NamedLock::Outcome outcome;
      auto lock = platform::posix::NamedLock::Take(mutexName, outcome);
      RecordingWindow window(native.windows);
      const bool titled = window.Window().SetTitle(title);
      const char result[2] = {lock ? 'L' : '-', titled ? 'W' : '-'};
      if (::write(results[1], result, 2) != 2) ::_exit(3);
      // The winner waits for the message that the name leads to; everybody
      // holds what they got until all have tried.
      const bool received =
          titled && DispatchUntil(native.windows, [&] { return !window.Received.empty(); });
      if (::read(done[0], &go, 1) != 0) ::_exit(3);
      ::_exit(received ? 0 : titled ? 1 : 2);
    }
    racers.push_back(racer);
  }
  ::close(start[0]);
  ::close(start[1]);
  ::close(results[1]);
  ::close(done[0]);
  std::string outcomes;
  char result[2];
  while (::read(results[0], result, 2) == 2) {
    outcomes.append(result, 2);
    if (outcomes.size() == 2 * kRacers) break;
  }
  ::close(results[0]);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'L'), 1) << outcomes;
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'W'), 1) << outcomes;

  const auto found = FindWindowTitled(native.windows, title);
  ASSERT_TRUE(found);
  EXPECT_TRUE(native.windows.PostWindowMessage(*found, {0x3008, 0, 0}));
  ::close(done[1]);
  int winners = 0;
  for (const pid_t racer : racers) {
    const int code = WaitForChild(racer);
    EXPECT_TRUE(code == 0 || code == 2) << code;
    winners += code == 0;
  }
  EXPECT_EQ(winners, 1);
}

// The same instance names, taken by another user first and by this one
// after: each user has and reaches only their own objects, so that neither
// can stop, block or impersonate the other's instance.
TEST(PosixEndpoints, AnotherUsersObjectsAreSeparateFromOurs) {
  if (!test::CanActAsAnotherUser()) GTEST_SKIP() << "needs root to act as another user";
  platform::Platform& native = platform::Native();
  const std::string mutexName = UniqueName("MUTEX:", "two users");
  const std::string title = UniqueName("WINDOW:", "two users");

  std::unique_ptr<platform::KernelObject> theirMutex;
  std::optional<RecordingWindow> theirWindow;
  OtherUser other({
      // Takes both names first, in its own scope.
      [&] {
        theirMutex = native.objects.CreateMutexObject(mutexName, true);
        theirWindow.emplace(native.windows);
        return theirMutex && theirWindow->Window().SetTitle(title) && MutexIsHeld(mutexName);
      },
      // Sees only its own window under the title, and reaches it.
      [&] {
        DispatchAll(native.windows);
        const auto found = FindWindowTitled(native.windows, title);
        return theirWindow->Received.empty() && found &&
               native.windows.PostWindowMessage(*found, {0x3006, 0, 0}) &&
               DispatchUntil(native.windows, [&] { return theirWindow->Received.size() == 1; });
      },
  });
  ASSERT_TRUE(other.Next());

  std::unique_ptr<platform::KernelObject> ourMutex;
  std::optional<RecordingWindow> ourWindow;
  ASSERT_TRUE(TakeFreeNames(native, mutexName, title, ourMutex, ourWindow, 0x3007));
  EXPECT_EQ(ourWindow->Received[0].Number, 0x3007u);

  EXPECT_TRUE(other.Next()) << "the other user's window got our message or lost its own";
  DispatchAll(native.windows);
  EXPECT_EQ(ourWindow->Received.size(), 1u);
}

// Another user can neither find the window nor send to its socket, not even
// by the file's path: there is nothing to flood.
TEST(PosixEndpoints, AnotherUserCannotReachOurWindow) {
  if (!test::CanActAsAnotherUser()) GTEST_SKIP() << "needs root to act as another user";
  platform::Platform& native = platform::Native();
  const std::string mutexName = UniqueName("MUTEX:", "reach");
  const std::string title = UniqueName("WINDOW:", "reach");
  const std::string path = FolderPath() + "/" + title;

  OtherUser other({[&] {
    if (MutexIsHeld(mutexName) || FindWindowTitled(native.windows, title)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const char data[20] = {};
    const bool sent = ::sendto(fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&address),
                               sizeof address) >= 0;
    return !sent && errno == EACCES;
  }});
  auto mutex = native.objects.CreateMutexObject(mutexName, true);
  RecordingWindow window(native.windows);
  ASSERT_TRUE(window.Window().SetTitle(title));
  ASSERT_TRUE(std::filesystem::is_socket(path));

  EXPECT_TRUE(other.Next());
  DispatchAll(native.windows);
  EXPECT_TRUE(window.Received.empty());
}

// Root can send to the window, and a socket of this user's that reaches it
// can be handed to a process of another user (here: inherited); the kernel
// still names the real sender of each datagram, and the window drops what
// another user sent.
TEST(PosixEndpoints, WindowRefusesMessagesFromAnotherUser) {
  if (!test::CanActAsAnotherUser()) GTEST_SKIP() << "needs root to act as another user";
  platform::WindowSystem& windows = platform::Native().windows;
  RecordingWindow window(windows);
  const std::string title = UniqueName("WINDOW:", "foreign");
  ASSERT_TRUE(window.Window().SetTitle(title));
  DispatchAll(windows);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = FolderPath() + "/" + title;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int connected = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(connected, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const auto sendStop = [connected] {
    unsigned char data[20] = {};
    const std::uint32_t number = 0x3363;
    std::memcpy(data, &number, sizeof number);
    return ::send(connected, data, sizeof data, 0) == static_cast<ssize_t>(sizeof data);
  };

  {
    // The child dispatches nothing, so the window's copy in it does no harm.
    OtherUser other({sendStop});
    ASSERT_TRUE(other.Next());
  }
  DispatchAll(windows);
  EXPECT_TRUE(window.Received.empty());

  // The same from this user arrives.
  ASSERT_TRUE(sendStop());
  ASSERT_TRUE(DispatchUntil(windows, [&] { return !window.Received.empty(); }));
  EXPECT_EQ(window.Received.size(), 1u);
  ::close(connected);
}

// Sets an environment variable, or removes it, until the object goes.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The folder depends on the user alone: an instance that a login shell
// started (with its runtime folder, temporary folder and home) is found by a
// -quit from cron, su or a service, which have none of them or others, and
// the other way round.
TEST(PosixEndpoints, TheFolderIsTheSameWhateverTheEnvironment) {
  namespace fs = std::filesystem;
  const test::TempFolder temp;
  const fs::path runtime = temp.Path() / "runtime";
  const fs::path home = temp.Path() / "home";
  for (const fs::path& folder : {runtime, home}) {
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  }
  using Environment = std::vector<std::pair<const char*, std::optional<std::string>>>;
  const Environment login = {{"XDG_RUNTIME_DIR", runtime.string()},
                             {"TMPDIR", temp.Path().string()},
                             {"HOME", home.string()}};
  const Environment bare = {
      {"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", std::nullopt}, {"HOME", std::nullopt}};
  const auto within = [](const Environment& environment, const auto& step) {
    std::vector<std::unique_ptr<ScopedVariable>> variables;
    for (const auto& [name, value] : environment) {
      variables.push_back(std::make_unique<ScopedVariable>(name, value));
    }
    return step();
  };
  const std::string expected =
      platform::posix::ObjectFolder::Open(platform::posix::ObjectPlaces::OfUser())->Path();
  for (const auto& [starter, stopper] : {std::pair(login, bare), std::pair(bare, login)}) {
    EXPECT_EQ(within(starter, FolderPath), expected);
    const std::string mutexName = UniqueName("MUTEX:", "environment");
    const std::string title = UniqueName("WINDOW:", "environment");
    std::unique_ptr<platform::KernelObject> mutex;
    std::optional<RecordingWindow> window;
    within(starter, [&] {
      mutex = platform::Native().objects.CreateMutexObject(mutexName, true);
      window.emplace(platform::Native().windows);
      return window->Window().SetTitle(title);
    });
    ASSERT_NE(mutex, nullptr);
    EXPECT_TRUE(within(stopper, [&] { return MutexIsHeld(mutexName); }));
    EXPECT_TRUE(within(stopper, [&] {
      const auto found = FindWindowTitled(platform::Native().windows, title);
      return found && platform::Native().windows.PostWindowMessage(*found, {0x3008, 0, 0});
    }));
    EXPECT_TRUE(
        DispatchUntil(platform::Native().windows, [&] { return !window->Received.empty(); }));
  }
  EXPECT_FALSE(fs::exists(runtime / "ostrel"));
  EXPECT_FALSE(fs::exists(home / ".cache"));
}

// Where the named objects live: a folder of the user's in the temporary
// folder, else one below the home folder. A folder that is a link, is open
// to others or belongs to another user is never used, nor changed, and
// neither is a temporary folder whose owner or whose other users (without
// the sticky bit) could move ours away; the objects then go below the home
// folder, where they work as well.
TEST(PosixEndpoints, ObjectsLiveInAPrivateFolderOfTheUser) {
  namespace fs = std::filesystem;
  const test::TempFolder temp;
  const fs::path base = temp.Path();
  const std::string mine = "ostrel-" + std::to_string(::geteuid());
  const auto makeFolder = [](const fs::path& path, mode_t mode, uid_t owner) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return ::chown(path.c_str(), owner, owner) == 0;
  };
  const auto makeLink = [&](const fs::path& path) {
    makeFolder(base / "elsewhere", 0700, ::geteuid());
    fs::create_directory_symlink(base / "elsewhere", path);
    return true;
  };

  struct Case {
    const char* Name;
    bool NeedsRoot;
    std::function<bool()> Prepare;
    std::string Expected;  // the folder's path, empty when there is none
  };
  const std::string temporary = base / "tmp";
  const std::string home = base / "home";
  const std::string inHome = home + "/.cache/ostrel";
  const uid_t me = ::geteuid();
  const Case cases[] = {
      {"nothing there yet", false, [] { return true; }, temporary + "/" + mine},
      {"ours with mode 0700 already", false,
       [&] { return makeFolder(temporary + "/" + mine, 0700, me); }, temporary + "/" + mine},
      {"temporary folder made by another user", true,
       [&] { return makeFolder(temporary + "/" + mine, 0700, test::kNobody); }, inHome},
      {"temporary folder open to others", false,
       [&] { return makeFolder(temporary + "/" + mine, 0755, me); }, inHome},
      {"temporary folder is a link", false, [&] { return makeLink(temporary + "/" + mine); },
       inHome},
      {"shared folder of another user", true,
       [&] { return makeFolder(temporary, 0755, test::kNobody); }, inHome},
      {"shared folder open to all without the sticky bit", false,
       [&] { return makeFolder(temporary, 0777, me); }, inHome},
      {"shared folder of ours and private", false, [&] { return makeFolder(temporary, 0700, me); },
       temporary + "/" + mine},
      {"below the home folder already, none in the temporary folder", false,
       [&] { return makeFolder(inHome, 0700, me); }, inHome},
      {"below the home folder already, ours in the temporary folder", false,
       [&] { return makeFolder(inHome, 0700, me) && makeFolder(temporary + "/" + mine, 0700, me); },
       temporary + "/" + mine},
      {"home folder open to others as well", false,
       [&] { return makeFolder(home, 0777, me) && makeLink(temporary + "/" + mine); }, ""},
      {".cache open to others as well", false,
       [&] { return makeFolder(home + "/.cache", 0777, me) && makeLink(temporary + "/" + mine); },
       ""},
  };
  const auto entry = [](const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? std::optional(status) : std::nullopt;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.NeedsRoot && !test::CanActAsAnotherUser()) continue;
    fs::remove_all(temporary);
    fs::remove_all(home);
    fs::remove_all(base / "elsewhere");
    makeFolder(temporary, 01777, 0);
    makeFolder(home, 0700, me);
    ASSERT_TRUE(c.Prepare());
    const auto before = entry(temporary + "/" + mine);

    const auto folder = platform::posix::ObjectFolder::Open({temporary, home});
    EXPECT_EQ(folder ? folder->Path() : std::string(), c.Expected);
    if (before && c.Expected != temporary + "/" + mine) {
      const auto after = entry(temporary + "/" + mine);
      ASSERT_TRUE(after);
      EXPECT_EQ(after->st_uid, before->st_uid);
      EXPECT_EQ(after->st_mode, before->st_mode);
    }
    if (c.Expected.empty()) continue;
    struct stat status {};
    ASSERT_EQ(::lstat(c.Expected.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, me);
  }
  // No home folder known: only the temporary folder can be had.
  fs::remove_all(temporary);
  fs::remove_all(base / "elsewhere");
  makeFolder(temporary, 01777, 0);
  makeLink(temporary + "/" + mine);
  EXPECT_FALSE(platform::posix::ObjectFolder::Open({temporary, std::nullopt}));
}

TEST(PosixEndpoints, NamesBecomeFileNamesOneToOne) {
  using platform::posix::FileNameOf;
  using platform::posix::ObjectNameOf;
  const struct {
    std::string Name;
    std::optional<std::string> FileName;
  } cases[] = {
      {"WINDOW:Ostrel COM3", "WINDOW:Ostrel COM3"},
      {" padded\t\n", " padded\t\n"},
      {"a/b", "a%2Fb"},
      {"100%", "100%25"},
      {".lock", "%2Elock"},
      {"..", "%2E."},
      {"x.y", "x.y"},
      {"", std::nullopt},
      {std::string("nul\0inside", 10), std::nullopt},
      {std::string(300, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FileNameOf(c.Name), c.FileName);
    if (c.FileName) {
      EXPECT_EQ(ObjectNameOf(*c.FileName), c.Name);
    }
  }
  // Other spellings are no object's file name.
  for (const char* other : {"%2", "%zz", "%2f", "%41", ".hidden"}) {
    EXPECT_EQ(ObjectNameOf(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace ostrel
