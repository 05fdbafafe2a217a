// What the tty behind a port keeps: the settings the port gives it, keeps on
// it against other programs and gives back, and the exclusive flag, which
// belongs to the tty and not to the process that set it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "serial/RealPortTest.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

constexpr uid_t kNobody = 65534;

// The tty itself, not the COM entry that links to it: another user cannot
// enter the test's port folder.
std::string TtyPath() {
  const std::string entry =
      std::string(std::getenv("OSTREL_PORT_DIR")) + "/COM" + std::to_string(TestLine::kPort);
  return std::filesystem::canonical(entry).string();
}

// Opens the tty as a user other than root (nobody when the test runs as
// root, which may open an exclusive tty all the same); 0 or the errno of the
// refused open.
int OpenAsAnotherUser(const std::string& tty) {
  if (::chmod(tty.c_str(), 0666) != 0) return errno;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(255);
    }
    const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ::_exit(fd >= 0 ? 0 : errno);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A child that holds the port open until a signal ends it. It runs prepare
// before opening and check after, and reports whether all three succeeded.
class PortHolder {
 public:
  template <class Prepare, class Check>
  PortHolder(TCOMport& port, Prepare prepare, Check check) {
    int ready[2] = {-1, -1};
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // A crash signal's core file is of no use here.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      const char answer = prepare() && port.Open() && check() ? '1' : '0';
      [[maybe_unused]] const ssize_t written = ::write(ready[1], &answer, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = '0';
    opened_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
  }
  ~PortHolder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }

  bool Opened() const { return opened_; }

  // The wait status after sending sig.
  int EndWith(int sig) {
    ::kill(pid_, sig);
    return Wait();
  }

 private:
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  bool opened_ = false;
};

using TtyTest = RealPortTest;

// Hardware flow control, stop bits and speed are the line's and stay as found;
// software flow control would take bytes out of the data. (A pseudo-terminal
// forces 8 data bits without parity on whatever is set.)
TEST_F(TtyTest, OpeningTurnsSoftwareFlowControlOffAndKeepsTheRest) {
  constexpr tcflag_t kSoftware = IXON | IXOFF | IXANY;
  constexpr tcflag_t kLine = CRTSCTS | CSTOPB;
  const int tty = ::open(TtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(tty, 0);
  termios found{};
  ASSERT_EQ(::tcgetattr(tty, &found), 0);
  found.c_iflag |= kSoftware;
  found.c_cflag |= kLine;
  ASSERT_EQ(::cfsetspeed(&found, B4800), 0);
  ASSERT_EQ(::tcsetattr(tty, TCSANOW, &found), 0);
  ASSERT_EQ(::tcgetattr(tty, &found), 0);
  ASSERT_EQ(found.c_cflag & kLine, kLine) << "the tty does not keep these settings";

  ASSERT_TRUE(port->Open());
  termios opened{};
  ASSERT_EQ(::tcgetattr(tty, &opened), 0);
  ::close(tty);
  EXPECT_EQ(opened.c_iflag & kSoftware, 0u);
  EXPECT_EQ(opened.c_cflag & kLine, found.c_cflag & kLine);
  EXPECT_EQ(::cfgetispeed(&opened), ::cfgetispeed(&found));
}

// The tty as another program opens it: one that had it open before the port
// was opened, as the port's exclusive flag keeps later ones out (root aside).
int OpenTtyElsewhere() {
  return ::open(TtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

struct SettingsChange {
  const char* name;
  tcflag_t termios::*field;
  tcflag_t flags;
  friend void PrintTo(const SettingsChange& c, std::ostream* out) { *out << c.name; }
};

class SettingsChangedTest : public RealPortTest,
                            public ::testing::WithParamInterface<SettingsChange> {
 protected:
  // Sets the change on the tty through fd, then waits until the port has
  // taken it out again.
  ::testing::AssertionResult ChangeAndWaitUntilUndone(int fd) {
    const SettingsChange& change = GetParam();
    termios state{};
    if (::tcgetattr(fd, &state) != 0) return ::testing::AssertionFailure() << "no settings";
    state.*change.field |= change.flags;
    if (::tcsetattr(fd, TCSANOW, &state) != 0) {
      return ::testing::AssertionFailure() << "the tty refused the change";
    }
    if (WaitFor([&] {
          termios now{};
          return ::tcgetattr(fd, &now) == 0 && (now.*change.field & change.flags) == 0;
        })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << change.name << " stayed set";
  }
};

// XON/XOFF would take bytes out of the sentences again, ICRNL makes every CR
// an LF and IGNCR drops it (no line would end), ICANON holds bytes back until
// a line end of its own. Said once, however often it happens.
TEST_P(SettingsChangedTest, AreUndoneAndTheLinesArriveIntactWithOneLineOnStandardError) {
  const int tty = OpenTtyElsewhere();
  ASSERT_GE(tty, 0);
  port->SettingsCheck = std::chrono::milliseconds(50);
  ASSERT_TRUE(OpenReceiving());
  EXPECT_TRUE(ChangeAndWaitUntilUndone(tty));
  EXPECT_TRUE(ChangeAndWaitUntilUndone(tty));
  const std::string withFlowBytes = "$GP\x11RMC,\x13,1\r\x11\x13*00";
  line->Send(withFlowBytes + "\r\nnext\r\n");
  ASSERT_TRUE(collector.WaitForCount(2));
  EXPECT_THAT(collector.Lines(), ElementsAre(withFlowBytes, "next"));
  EXPECT_THAT(errors.ErrorLines(),
              ElementsAre("Serial port COM40: the settings of " + TtyPath() +
                          " were changed by another program; raw reception restored"));
  ::close(tty);
}

INSTANTIATE_TEST_SUITE_P(Changes, SettingsChangedTest,
                         ::testing::Values(SettingsChange{"IXON", &termios::c_iflag, IXON | IXOFF},
                                           SettingsChange{"ICRNL", &termios::c_iflag, ICRNL},
                                           SettingsChange{"IGNCR", &termios::c_iflag, IGNCR},
                                           SettingsChange{"ICANON", &termios::c_lflag,
                                                          ICANON | ECHO}),
                         CaseName());

// A receiver talks every second, so the settings are looked at while bytes
// keep coming too, not only in a silence.
TEST_F(TtyTest, SettingsChangedWhileBytesKeepComingAreUndoneToo) {
  const int tty = OpenTtyElsewhere();
  ASSERT_GE(tty, 0);
  port->SettingsCheck = std::chrono::milliseconds(200);
  ASSERT_TRUE(OpenReceiving());
  termios state{};
  ASSERT_EQ(::tcgetattr(tty, &state), 0);
  state.c_iflag |= IGNCR;
  ASSERT_EQ(::tcsetattr(tty, TCSANOW, &state), 0);
  // Until the settings are back no CR arrives and no line ends; a line is
  // sent far more often than the settings are looked at.
  EXPECT_TRUE(WaitFor([&] {
    line->Send("x\r\n");
    const std::vector<std::string> lines = collector.Lines();
    return !lines.empty() && lines.back() == "x";
  }));
  EXPECT_THAT(errors.ErrorLines(), SizeIs(1));
  ::close(tty);
}

// Raw mode is the port's way of reading, not the line's: the next user of
// the tty (a terminal program, a getty) finds it as it was, speed included.
TEST_F(TtyTest, ClosingGivesTheTtyBackTheSettingsItWasFoundWith) {
  struct Owner {
    void Configure(TCOMport&, platform::SerialDevice&, platform::CommConfig& config,
                   platform::CommTimeouts&) {
      config.BaudRate = 9600;
    }
  } owner;
  const int tty = OpenTtyElsewhere();
  ASSERT_GE(tty, 0);
  termios found{};
  ASSERT_EQ(::tcgetattr(tty, &found), 0);
  found.c_iflag |= ICRNL | IXON;
  found.c_oflag |= OPOST | ONLCR;
  found.c_lflag |= ICANON | ECHO | ISIG;
  ASSERT_EQ(::cfsetspeed(&found, B4800), 0);
  ASSERT_EQ(::tcsetattr(tty, TCSANOW, &found), 0);
  ASSERT_EQ(::tcgetattr(tty, &found), 0);
  port->OnConfigure.Assign(&owner, &Owner::Configure);

  ASSERT_TRUE(port->Open());
  termios opened{};
  ASSERT_EQ(::tcgetattr(tty, &opened), 0);
  ASSERT_EQ(opened.c_lflag & ICANON, 0u);
  ASSERT_EQ(::cfgetospeed(&opened), speed_t{B9600});
  ASSERT_TRUE(port->Close());
  termios closed{};
  ASSERT_EQ(::tcgetattr(tty, &closed), 0);
  ::close(tty);
  EXPECT_EQ(closed.c_iflag, found.c_iflag);
  EXPECT_EQ(closed.c_oflag, found.c_oflag);
  EXPECT_EQ(closed.c_cflag, found.c_cflag);
  EXPECT_EQ(closed.c_lflag, found.c_lflag);
  EXPECT_EQ(closed.c_cc[VMIN], found.c_cc[VMIN]);
  EXPECT_EQ(::cfgetospeed(&closed), speed_t{B4800});
}

// A receiver that is back is a new tty, found in settings of its own: those
// are what it gets back, not the settings of the one that went.
TEST_F(TtyTest, AReceiverThatCameBackGetsItsOwnSettingsBack) {
  const int first = OpenTtyElsewhere();
  ASSERT_GE(first, 0);
  termios state{};
  ASSERT_EQ(::tcgetattr(first, &state), 0);
  state.c_iflag |= ICRNL;
  ASSERT_EQ(::tcsetattr(first, TCSANOW, &state), 0);
  ::close(first);
  ASSERT_TRUE(OpenReceiving());
  ASSERT_TRUE(SendAndWaitUntilRead("before\r\n"));
  line->Unplug();
  ASSERT_TRUE(WaitFor([&] { return devices.log.failures > 0; }));
  line->PlugIn();  // with XON/XOFF on, as Linux starts a tty, and no ICRNL
  ASSERT_TRUE(WaitFor([&] { return devices.log.reopens == 1; }));
  ASSERT_TRUE(SendAndWaitUntilRead("after\r\n"));

  const int second = OpenTtyElsewhere();
  ASSERT_GE(second, 0);
  ASSERT_TRUE(port->Close());
  ASSERT_EQ(::tcgetattr(second, &state), 0);
  ::close(second);
  EXPECT_EQ(state.c_iflag & (IXON | IXOFF | ICRNL), tcflag_t{IXON | IXOFF});
}

// The signals at their default action when the program started, taken before
// the first port is opened (which installs the port's own handler): one that a
// sanitizer handles never reaches the port's.
const std::bitset<NSIG> kAtDefaultOnStart = [] {
  std::bitset<NSIG> atDefault;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    atDefault[static_cast<std::size_t>(sig)] =
        ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
  }
  return atDefault;
}();

struct SignalCase {
  const char* name;
  int signal;
  friend void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }
};

class EndedBySignalTest : public RealPortTest, public ::testing::WithParamInterface<SignalCase> {};

// A console user stops the program with Ctrl+C, a session's end sends SIGHUP,
// a crash raises its own signal: none of them runs the port's close, and the
// process still ends by the same signal. The tty is left as the port found it.
TEST_P(EndedBySignalTest, TheTtyIsOpenToOtherUsersAndAsItWasAfterwards) {
  const int sig = GetParam().signal;
  if (!kAtDefaultOnStart.test(static_cast<std::size_t>(sig))) {
    GTEST_SKIP() << "signal " << sig << " is handled or ignored from the start (a sanitizer?)";
  }
  const std::string tty = TtyPath();
  const int fd = OpenTtyElsewhere();
  ASSERT_GE(fd, 0);
  termios found{};
  ASSERT_EQ(::tcgetattr(fd, &found), 0);
  found.c_iflag |= ICRNL | IXON;
  found.c_lflag |= ICANON;
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &found), 0);
  {
    const auto nothing = [] { return true; };
    PortHolder holder(*port, nothing, nothing);
    ASSERT_TRUE(holder.Opened());
    const int status = holder.EndWith(sig);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "wait status " << status;
  }
  const int refused = OpenAsAnotherUser(tty);
  EXPECT_EQ(refused, 0) << std::strerror(refused);
  termios after{};
  ASSERT_EQ(::tcgetattr(fd, &after), 0);
  ::close(fd);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndedBySignalTest,
    ::testing::Values(SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGTERM", SIGTERM},
                      SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGQUIT", SIGQUIT},
                      SignalCase{"SIGSEGV", SIGSEGV}, SignalCase{"SIGBUS", SIGBUS},
                      SignalCase{"SIGABRT", SIGABRT}, SignalCase{"SIGFPE", SIGFPE},
                      SignalCase{"SIGILL", SIGILL}),
    CaseName());

// A signal ignored by whoever started the program (nohup) stays ignored, and
// a handler that the program installed before opening the port stays in place.
TEST_F(TtyTest, OpeningLeavesSignalsHandledElsewhereAsTheyAre) {
  static void (*const kOwnHandler)(int) = [](int) {};
  const auto handlers = [] {
    struct sigaction hangUp {
    }, terminate{};
    return ::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler == SIG_IGN &&
           ::sigaction(SIGTERM, nullptr, &terminate) == 0 && terminate.sa_handler == kOwnHandler;
  };
  PortHolder holder(
      *port,
      [] {
        struct sigaction own {};
        own.sa_handler = kOwnHandler;
        return ::signal(SIGHUP, SIG_IGN) != SIG_ERR && ::sigaction(SIGTERM, &own, nullptr) == 0;
      },
      handlers);
  EXPECT_TRUE(holder.Opened());
}

}  // namespace
}  // namespace ostrel::test
