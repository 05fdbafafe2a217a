// nmea-replay: a simulated GPS receiver. Replays an NMEA file into a
// pseudo-terminal whose slave it links as a COM port (or into a given device),
// at the receiver's own pace or at a fixed rate of sentences.
//
// A native companion tool for POSIX systems; the product never calls it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    R"(usage: nmea-replay [OPTIONS] FILE

Replays FILE (NMEA 0183, any receiver's capture) as a GPS receiver would send it.

Where the data go (one of):
  --port-dir DIR   make a pseudo-terminal and link its slave as DIR/COMn
                   (default DIR: $OSTREL_PORT_DIR); Ostrel then reads it as port n
  --port N         the port number n (default: the lowest free one from 1)
  --link PATH      make a pseudo-terminal and link its slave as PATH, e.g.
                   $WINEPREFIX/dosdevices/com5 for a program under Wine
  --device PATH    write into an existing device or file instead (for instance
                   one end of a null-modem cable)

Pace:
  --epochs         the file's own epochs: lines go out in bursts, one burst per
                   time stamp, as far apart as the time stamps (default)
  --rate R         R lines per second, evenly spaced
  --speed F        F times faster (0.5: half as fast); default 1

Other:
  --loop           start again at the end of the file until stopped
  --skip-comments  leave out lines that begin with "#"
  --wait-open      start only once a program has opened the port (pseudo-terminal only)
  --delay S        wait S seconds more before the first line
  --hold           after the last line keep the port until stopped (SIGINT, SIGTERM)
  --help

Prints "nmea-replay: COMn = LINK -> SLAVE" when the port is there, and
"nmea-replay: done, N lines" after the last line. Lines are sent exactly as they
stand in the file, line ends included.
)";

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

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "nmea-replay: " << message << "\n";
  std::exit(2);
}

double ParseNumber(std::string_view option, const char* text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value < 0) {
    Fail(std::string("bad value for ") + std::string(option) + ": " + text);
  }
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Fail(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--port-dir") {
      options.portDir = value();
    } else if (arg == "--port") {
      const double n = ParseNumber(arg, value());
      if (n < 1 || n > 255 || n != std::floor(n)) Fail("--port takes 1 to 255");
      options.port = static_cast<int>(n);
    } else if (arg == "--link") {
      options.link = value();
    } else if (arg == "--device") {
      options.device = value();
    } else if (arg == "--epochs") {
      options.rate.reset();
    } else if (arg == "--rate") {
      options.rate = ParseNumber(arg, value());
      if (*options.rate <= 0) Fail("--rate must be above 0");
    } else if (arg == "--speed") {
      options.speed = ParseNumber(arg, value());
      if (options.speed <= 0) Fail("--speed must be above 0");
    } else if (arg == "--loop") {
      options.loop = true;
    } else if (arg == "--skip-comments") {
      options.skipComments = true;
    } else if (arg == "--wait-open") {
      options.waitOpen = true;
    } else if (arg == "--delay") {
      options.delay = ParseNumber(arg, value());
    } else if (arg == "--hold") {
      options.hold = true;
    } else if (!arg.empty() && arg.front() == '-') {
      Fail("unknown option " + std::string(arg) + " (see --help)");
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      Fail("one file only");
    }
  }
  if (options.file.empty()) Fail("no file given (see --help)");
  if (options.device && (options.link || options.portDir || options.port)) {
    Fail("--device goes with neither --link nor --port-dir/--port");
  }
  if (options.device && options.waitOpen) Fail("--wait-open needs a pseudo-terminal");
  if (!options.device && !options.link && !options.portDir) {
    if (const char* dir = std::getenv("OSTREL_PORT_DIR"); dir != nullptr && *dir != '\0') {
      options.portDir = dir;
    } else {
      Fail("say where to: --port-dir DIR (or $OSTREL_PORT_DIR), --link PATH or --device PATH");
    }
  }
  return options;
}

// The lines of the file, each with its own line end (the last one may have none).
std::vector<std::string> ReadLines(const Options& options) {
  std::ifstream in(options.file, std::ios::binary);
  if (!in) Fail("cannot read " + options.file);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
// The UTC time of a sentence that carries one (RMC, GGA, ZDA: field 1; GLL:
// field 5), as seconds of the day.
std::optional<double> SentenceTime(std::string_view line) {
  if (line.size() < 7 || line[0] != '$') return std::nullopt;
  const std::string_view type = line.substr(3, 3);
  int field = 0;
  if (type == "RMC" || type == "GGA" || type == "ZDA") {
    field = 1;
  } else if (type == "GLL") {
    field = 5;
  } else {
    return std::nullopt;
  }
  std::size_t pos = 0;
  for (int i = 0; i < field; ++i) {
    pos = line.find(',', pos);
    if (pos == std::string_view::npos) return std::nullopt;
    ++pos;
  }
  const std::string_view rest = line.substr(pos);
  const std::string_view text = rest.substr(0, rest.find_first_of(",*\r\n"));
  if (text.size() < 6) return std::nullopt;
  for (int i = 0; i < 6; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  auto two = [&](int at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  double seconds = two(0) * 3600 + two(2) * 60 + two(4);
  if (text.size() > 7 && text[6] == '.') {
    seconds += std::strtod(std::string(text.substr(6)).c_str(), nullptr);
  }
  return seconds;
}

// Pause before each line, in seconds at speed 1.
std::vector<double> Pauses(const std::vector<std::string>& lines, const Options& options) {
  std::vector<double> pauses(lines.size(), 0.0);
  if (options.rate) {
    for (std::size_t i = 1; i < lines.size(); ++i) pauses[i] = 1.0 / *options.rate;
    return pauses;
  }
  std::optional<double> epoch;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<double> time = SentenceTime(lines[i]);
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
    // program has the port open (see WaitUntilOpened).
    close(slave);
    std::error_code error;
    fs::remove(link_, error);
    fs::create_symlink(slave_, link_, error);
    if (error) Fail("cannot link " + link_.string() + ": " + error.message());
  }
  ~LinkedPty() {
    std::error_code error;
    if (fs::read_symlink(link_, error) == slave_) fs::remove(link_, error);
    close(master_);
  }
  int Fd() const { return master_; }
  const std::string& Slave() const { return slave_; }

  void WaitUntilOpened(const StopSignals& signals) const {
    for (;;) {
      // POLLHUP stays raised while no descriptor of the slave is open; the
      // master cannot be woken when that changes, so look again shortly.
      pollfd fd{master_, 0, 0};
      poll(&fd, 1, 0);
      if ((fd.revents & POLLHUP) == 0) return;
      WaitFor(signals, -1, 0, Clock::now() + std::chrono::milliseconds(20));
    }
  }

 private:
  fs::path link_;
  int master_ = -1;
  std::string slave_;
};

void WriteAll(const StopSignals& signals, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The reader lags (or has not opened the port yet): wait for room.
      WaitFor(signals, fd, POLLOUT, Clock::now() + std::chrono::milliseconds(200));
    } else {
      Fail(std::string("write failed: ") + std::strerror(errno));
    }
  }
}

int FreePortNumber(const fs::path& dir) {
  for (int n = 1; n <= 255; ++n) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(dir / ("COM" + std::to_string(n)), error))) return n;
  }
  Fail("no free port number in " + dir.string());
}

int Replay(const Options& options) {
  const std::vector<std::string> lines = ReadLines(options);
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
  try {
    if (pty && options.waitOpen) pty->WaitUntilOpened(signals);
    auto next = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(options.delay));
    do {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        next += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(pauses[i] / options.speed));
        if (next > Clock::now()) WaitFor(signals, -1, 0, next);
        WriteAll(signals, out, lines[i]);
        ++sent;
      }
      // The first line of the next round follows one epoch (or one line) later.
      next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
          (options.rate ? 1.0 / *options.rate : 1.0) / options.speed));
    } while (options.loop);
    std::cout << "nmea-replay: done, " << sent << " lines" << std::endl;
    if (options.hold) WaitFor(signals, -1, 0, std::nullopt);
  } catch (const Stopped&) {
    std::cout << "nmea-replay: stopped after " << sent << " lines" << std::endl;
  }
  if (options.device) close(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Replay(ParseOptions(argc, argv));
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}
