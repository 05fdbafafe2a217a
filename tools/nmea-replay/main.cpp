// nmea-replay: a simulated GPS receiver. Replays an NMEA file into a
// pseudo-terminal whose slave it links as a COM port (or into a given device),
// at the receiver's own pace or at a fixed rate of sentences.
//
// A native companion tool for POSIX systems; the product never calls it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ToolCommandLine.h"
#include "nmea/GPSdataU.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kDescription =
    "Replays FILE (NMEA 0183, any receiver's capture) as a GPS receiver would send it.\n";

constexpr const char* kFooter =
    "Prints \"nmea-replay: COMn = LINK -> SLAVE\" when the port is there, and\n"
    "\"nmea-replay: done, N lines\" once the program on the port has read the last line.\n"
    "Lines are sent exactly as they stand in the file, line ends included. While no\n"
    "program has the port open and the port's queue is full (or, at the end, holds\n"
    "lines), the replay waits for one to open it.\n";

struct Options {
  std::string file;
  std::optional<std::string> portDir;
  std::optional<int> port;
  std::optional<std::string> link;
  std::optional<std::string> device;
  std::optional<double> rate;
  double speed = 1.0;
  bool loop = false;
  bool skipComments = false;
  bool waitOpen = false;
  double delay = 0.0;
  bool hold = false;
};

// A failure of the replay itself (not of its command line): said once, and
// the replay ends with 1.
[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "nmea-replay: " << message << std::endl;
  std::exit(1);
}

std::optional<double> Number(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

CLI::Validator Above(double low, bool orEqual, std::string fault) {
  return toolcli::Check(
      [=](const std::string& text) {
        const auto value = Number(text);
        return value && (*value > low || (orEqual && *value == low));
      },
      std::move(fault));
}

// The options; none when the replay is to end at once with the exit code in
// `exitCode` (help, version, a usage error).
std::optional<Options> ParseOptions(int argc, char** argv, int& exitCode) {
  Options options;
  toolcli::ToolApp app("nmea-replay", "usage: nmea-replay [OPTIONS] FILE", kDescription, kFooter);
  app.get_help_ptr()->group("Other");
  app.get_version_ptr()->group("Other");
  app.add_option("file", options.file, "the NMEA file")->type_name("FILE");

  const std::string where = "Where the data go (one of)";
  app.add_option_function<std::string>(
         "--port-dir", [&](const std::string& dir) { options.portDir = dir; },
         "make a pseudo-terminal and link its slave as DIR/COMn\n"
         "(default DIR: $OSTREL_PORT_DIR); Ostrel then reads it as port n")
      ->type_name("DIR")
      ->group(where);
  app.add_option_function<int>(
         "--port", [&](int n) { options.port = n; },
         "the port number n (default: the lowest free one from 1)")
      ->type_name("N")
      ->group(where)
      ->check(toolcli::Check(
          [](const std::string& text) {
            int n = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
            return error == std::errc() && end == text.data() + text.size() && n >= 1 && n <= 255;
          },
          "takes 1 to 255"));
  app.add_option_function<std::string>(
         "--link", [&](const std::string& path) { options.link = path; },
         "make a pseudo-terminal and link its slave as PATH, e.g.\n"
         "$WINEPREFIX/dosdevices/com5 for a program under Wine")
      ->type_name("PATH")
      ->group(where);
  app.add_option_function<std::string>(
         "--device", [&](const std::string& path) { options.device = path; },
         "write into an existing device or file instead (for instance\n"
         "one end of a null-modem cable)")
      ->type_name("PATH")
      ->group(where);

  const CLI::Option* epochs =
      app.add_flag_callback(
             "--epochs", [] {},
             "the file's own epochs: lines go out in bursts, one burst per\n"
             "time stamp, as far apart as the time stamps (default)")
          ->group("Pace");
  const CLI::Option* rate =
      app.add_option_function<double>(
             "--rate", [&](double r) { options.rate = r; }, "R lines per second, evenly spaced")
          ->type_name("R")
          ->group("Pace")
          ->check(Above(0, false, "must be above 0"));
  app.add_option("--speed", options.speed, "F times faster (0.5: half as fast); default 1")
      ->type_name("F")
      ->group("Pace")
      ->check(Above(0, false, "must be above 0"));

  app.add_flag("--loop", options.loop, "start again at the end of the file until stopped")
      ->group("Other");
  app.add_flag("--skip-comments", options.skipComments, "leave out lines that begin with \"#\"")
      ->group("Other");
  app.add_flag("--wait-open", options.waitOpen,
               "start only once a program has opened the port (pseudo-terminal only)")
      ->group("Other");
  app.add_option("--delay", options.delay, "wait S seconds more before the first line")
      ->type_name("S")
      ->group("Other")
      ->check(Above(0, true, "takes 0 or more seconds"));
  app.add_flag("--hold", options.hold,
               "after the last line keep the port until stopped (SIGINT, SIGTERM)")
      ->group("Other");

  const auto check = [&] {
    // The one of --epochs and --rate given last counts.
    for (const CLI::Option* option : app.parse_order()) {
      if (option == epochs) options.rate.reset();
      if (option == rate) options.rate = rate->as<double>();
    }
    if (options.file.empty()) throw toolcli::UsageError("no file given");
    if (options.device && (options.link || options.portDir || options.port)) {
      throw toolcli::UsageError("--device goes with neither --link nor --port-dir/--port");
    }
    if (options.device && options.waitOpen) {
      throw toolcli::UsageError("--wait-open needs a pseudo-terminal");
    }
  };
  if (const auto code = app.Parse(argc, argv, check)) {
    exitCode = *code;
    return std::nullopt;
  }
  return options;
}

// Where the data go when the command line names no place: $OSTREL_PORT_DIR.
// Asked only once the file has been read, so that a file that cannot be read
// is the first and only thing said.
std::optional<std::string> MissingDestination(Options& options) {
  if (options.device || options.link || options.portDir) return std::nullopt;
  if (const char* dir = std::getenv("OSTREL_PORT_DIR"); dir != nullptr && *dir != '\0') {
    options.portDir = dir;
    return std::nullopt;
  }
  return "say where to: --port-dir DIR (or $OSTREL_PORT_DIR), --link PATH or --device PATH";
}

// The whole file, or the system's reason why not.
std::string ReadFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(path + ": " + std::strerror(errno));
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      Fail(path + ": " + std::strerror(error));
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return data;
}

// The lines of the file, each with its own line end (the last one may have none).
std::vector<std::string> SplitLines(const std::string& data, const Options& options) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    end = end == std::string::npos ? data.size() : end + 1;
    std::string line = data.substr(start, end - start);
    if (!(options.skipComments && line.front() == '#')) lines.push_back(std::move(line));
    start = end;
  }
  if (lines.empty()) Fail(options.file + " holds no lines");
  return lines;
}

// "hhmmss" or "hhmmss.sss" as seconds of the day.
std::optional<double> SecondsOfDay(std::string_view text) {
  if (text.size() < 6) return std::nullopt;
  for (std::size_t i = 0; i < 6; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  const auto two = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  double seconds = two(0) * 3600 + two(2) * 60 + two(4);
  if (text.size() > 7 && text[6] == '.') {
    double fraction = 0;
    const auto [end, error] = std::from_chars(text.data() + 6, text.data() + text.size(), fraction);
    if (error == std::errc() && end == text.data() + text.size()) seconds += fraction;
  }
  return seconds;
}

// The UTC times of the sentences that carry one (RMC, GGA, GLL, ZDA), as the
// program's own decoder reads them: a sentence it refuses (a wrong checksum)
// has none.
class SentenceTimes {
 public:
  SentenceTimes() {
    Decoder_.OnRMC.Assign([this](ostrel::TGPSdata&, std::string_view,
                                 const ostrel::TRMCdata& record) { Time_ = record.UTCTime; });
    Decoder_.OnGGA.Assign([this](ostrel::TGPSdata&, std::string_view,
                                 const ostrel::TGGAdata& record) { Time_ = record.UTCTime; });
    Decoder_.OnGLL.Assign([this](ostrel::TGPSdata&, std::string_view,
                                 const ostrel::TGLLdata& record) { Time_ = record.UTCTime; });
    Decoder_.OnZDA.Assign([this](ostrel::TGPSdata&, std::string_view,
                                 const ostrel::TZDAdata& record) { Time_ = record.UTCTime; });
  }

  std::optional<double> Of(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    Time_ = {};
    Decoder_.ProcessLine(nullptr, line);
    return SecondsOfDay(Time_);
  }

 private:
  ostrel::TGPSdata Decoder_;
  std::string_view Time_;
};

// Pause before each line, in seconds at speed 1.
std::vector<double> Pauses(const std::vector<std::string>& lines, const Options& options) {
  std::vector<double> pauses(lines.size(), 0.0);
  if (options.rate) {
    for (std::size_t i = 1; i < lines.size(); ++i) pauses[i] = 1.0 / *options.rate;
    return pauses;
  }
  SentenceTimes times;
  std::optional<double> epoch;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<double> time = times.Of(lines[i]);
    if (!time || (epoch && *time == *epoch)) continue;
    if (epoch) {
      double gap = *time - *epoch;
      if (gap < 0) gap += 24 * 3600;  // past midnight
      // A capture with a hole in it, or out of order: go on after one epoch.
      pauses[i] = (gap > 0 && gap <= 60) ? gap : 1.0;
    }
    epoch = time;
  }
  return pauses;
}

// SIGINT and SIGTERM end the replay; they arrive through a descriptor so that
// every wait below can watch for them.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &set_, nullptr) != 0) Fail("sigprocmask failed");
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC);
    if (fd_ < 0) Fail("signalfd failed");
  }
  ~StopSignals() { close(fd_); }
  int Fd() const { return fd_; }

 private:
  sigset_t set_;
  int fd_ = -1;
};

struct Stopped {};

// Waits for `events` on `fd` (or only for the time when fd is -1) until the
// deadline; returns the events seen, throws Stopped on a stop signal.
short WaitFor(const StopSignals& signals, int fd, short events,
              std::optional<Clock::time_point> deadline) {
  for (;;) {
    pollfd fds[2] = {{signals.Fd(), POLLIN, 0}, {fd, events, 0}};
    int timeoutMs = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
    const int n = poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(std::string("poll failed: ") + std::strerror(errno));
    if (fds[0].revents != 0) throw Stopped{};
    if (fd >= 0 && fds[1].revents != 0) return fds[1].revents;
    if (n == 0) return 0;
  }
}

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// A pseudo-terminal with its slave linked under a COM port name. The link is
// removed again when the replay ends.
class LinkedPty {
 public:
  explicit LinkedPty(fs::path link) : link_(std::move(link)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      Fail("cannot make a pseudo-terminal");
    }
    slave_ = ptsname(master_);
    // Raw from the start, as a serial line is: whatever arrives before the
    // reader opens the port stays byte for byte (no CR to LF, no echo).
    const int slave = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) Fail("cannot open " + slave_);
    termios settings{};
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    // Not kept open: that way the master sees a hang-up exactly while no
    // program has the port open (see ReaderPresent).
    close(slave);
    // The master is not woken when a program opens the slave; the kernel's
    // note of every open of the slave's device is what the replay waits on
    // instead. Made before anybody knows the port, so no open goes unseen.
    opens_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (opens_ < 0 || inotify_add_watch(opens_, slave_.c_str(), IN_OPEN) < 0) {
      Fail("cannot watch " + slave_ + ": " + std::strerror(errno));
    }
    std::error_code error;
    fs::remove(link_, error);
    fs::create_symlink(slave_, link_, error);
    if (error) Fail("cannot link " + link_.string() + ": " + error.message());
  }
  ~LinkedPty() {
    std::error_code error;
    if (fs::read_symlink(link_, error) == slave_) fs::remove(link_, error);
    close(opens_);
    close(master_);
  }
  LinkedPty(const LinkedPty&) = delete;
  LinkedPty& operator=(const LinkedPty&) = delete;

  int Fd() const { return master_; }
  const std::string& Slave() const { return slave_; }

  // Whether a program has the port open: the master reports a hang-up
  // exactly while no descriptor of the slave is open.
  bool ReaderPresent() const {
    pollfd fd{master_, 0, 0};
    while (poll(&fd, 1, 0) < 0 && errno == EINTR) {
    }
    return (fd.revents & POLLHUP) == 0;
  }

  // Sleeps until a program has the port open (at once when one has).
  void WaitForReader(const StopSignals& signals) const {
    while (!ReaderPresent()) {
      WaitFor(signals, opens_, POLLIN, std::nullopt);
      // The notes only wake us; whether somebody still holds the port is
      // the hang-up's to say.
      char notes[4096];
      while (read(opens_, notes, sizeof notes) > 0) {
      }
    }
  }

  // Sleeps until the reader has read all that was written: closing the
  // master would throw away what the port still queues. Wakes at each read
  // of the port, and when the reader leaves (then waits for the next one,
  // as a write would).
  void WaitUntilRead(const StopSignals& signals) const {
    const Descriptor reads(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (reads.Get() < 0 || inotify_add_watch(reads.Get(), slave_.c_str(), IN_ACCESS) < 0) {
      Fail("cannot watch " + slave_ + ": " + std::strerror(errno));
    }
    for (;;) {
      if (!ReaderPresent()) {
        WaitForReader(signals);
        continue;
      }
      if (QueueEmpty()) return;
      // The master hangs up when the reader leaves.
      pollfd fds[3] = {{signals.Fd(), POLLIN, 0}, {reads.Get(), POLLIN, 0}, {master_, 0, 0}};
      if (poll(fds, 3, -1) < 0 && errno != EINTR) {
        Fail(std::string("poll failed: ") + std::strerror(errno));
      }
      if (fds[0].revents != 0) throw Stopped{};
      char notes[4096];
      while (read(reads.Get(), notes, sizeof notes) > 0) {
      }
    }
  }

 private:
  // Whether the port queues nothing more for its reader. Only asked while
  // a reader has it open, so that this brief open of the slave is never the
  // only one. A poll of the slave first moves into its line discipline what
  // the kernel still holds for it, so that no input left means none queued.
  bool QueueEmpty() const {
    const Descriptor slave(open(slave_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (slave.Get() < 0) Fail("cannot open " + slave_ + ": " + std::strerror(errno));
    pollfd fd{slave.Get(), POLLIN, 0};
    while (poll(&fd, 1, 0) < 0 && errno == EINTR) {
    }
    return (fd.revents & POLLIN) == 0;
  }

  fs::path link_;
  int master_ = -1;
  int opens_ = -1;
  std::string slave_;
};

// Writes all of `bytes`. When the port's queue is full it waits: for room,
// while a program reads the port; for a program to open it, while none
// does. True when it waited for a program to open the port.
bool WriteAll(const StopSignals& signals, int fd, const LinkedPty* pty, std::string_view bytes) {
  bool waitedForReader = false;
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (pty != nullptr && !pty->ReaderPresent()) {
        pty->WaitForReader(signals);
        waitedForReader = true;
        continue;
      }
      // A reader that goes away while we wait wakes us with a hang-up; the
      // next write tells whether there is room again.
      const short seen = WaitFor(signals, fd, POLLOUT, std::nullopt);
      if (pty == nullptr && (seen & POLLOUT) == 0) Fail("the device hung up");
    } else {
      Fail(std::string("write failed: ") + std::strerror(errno));
    }
  }
  return waitedForReader;
}

int FreePortNumber(const fs::path& dir) {
  for (int n = 1; n <= 255; ++n) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(dir / ("COM" + std::to_string(n)), error))) return n;
  }
  Fail("no free port number in " + dir.string());
}

int Replay(Options options) {
  // The file first: when it cannot be read, that is all there is to say.
  const std::vector<std::string> lines = SplitLines(ReadFile(options.file), options);
  if (const auto missing = MissingDestination(options)) {
    std::cerr << "nmea-replay: " << *missing << " (--help shows the options)" << std::endl;
    return toolcli::kUsageExit;
  }
  const std::vector<double> pauses = Pauses(lines, options);
  StopSignals signals;

  std::optional<LinkedPty> pty;
  int out = -1;
  if (options.device) {
    out = open(options.device->c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (out < 0) Fail("cannot open " + *options.device + ": " + std::strerror(errno));
    std::cout << "nmea-replay: writing to " << *options.device << std::endl;
  } else {
    fs::path link;
    std::string name;
    if (options.link) {
      link = *options.link;
      name = link.filename().string();
    } else {
      const fs::path dir = *options.portDir;
      std::error_code error;
      fs::create_directories(dir, error);
      const int n = options.port ? *options.port : FreePortNumber(dir);
      name = "COM" + std::to_string(n);
      link = dir / name;
    }
    pty.emplace(link);
    out = pty->Fd();
    std::cout << "nmea-replay: " << name << " = " << link.string() << " -> " << pty->Slave()
              << std::endl;
  }

  std::size_t sent = 0;
  bool done = false;
  try {
    if (pty && options.waitOpen) pty->WaitForReader(signals);
    auto next = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(options.delay));
    do {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        next += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(pauses[i] / options.speed));
        if (next > Clock::now()) WaitFor(signals, -1, 0, next);
        // After a wait for a program to open the port the pace starts
        // anew: the lines not sent meanwhile are not sent in one burst.
        if (WriteAll(signals, out, pty ? &*pty : nullptr, lines[i])) next = Clock::now();
        ++sent;
      }
      // The first line of the next round follows one epoch (or one line) later.
      next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
          (options.rate ? 1.0 / *options.rate : 1.0) / options.speed));
    } while (options.loop);
    if (pty) pty->WaitUntilRead(signals);
    std::cout << "nmea-replay: done, " << sent << " lines" << std::endl;
    done = true;
    if (options.hold) WaitFor(signals, -1, 0, std::nullopt);
  } catch (const Stopped&) {
    // Every line sent, but not yet read.
    if (pty && !options.loop && sent == lines.size() && !done) {
      std::cout << "nmea-replay: stopped after " << sent
                << " lines, before the reader had read them all" << std::endl;
    } else {
      std::cout << "nmea-replay: stopped after " << sent << " lines" << std::endl;
    }
  }
  if (options.device) close(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int exitCode = 0;
    std::optional<Options> options = ParseOptions(argc, argv, exitCode);
    if (!options) return exitCode;
    return Replay(std::move(*options));
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}
