// The device behind the port is a pseudo-terminal linked as COM<n> in a port
// folder of this test program's own.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "serial/TestLine.h"

namespace ostrel::test {

namespace {

namespace fs = std::filesystem;

// OSTREL_PORT_DIR for the whole test program, removed at its end.
class PortFolder {
 public:
  PortFolder() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-serial-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    ::setenv("OSTREL_PORT_DIR", path_.c_str(), 1);
  }
  ~PortFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path Entry(std::uint8_t port) const { return path_ / ("COM" + std::to_string(port)); }

 private:
  fs::path path_;
};

PortFolder& Folder() {
  static PortFolder folder;
  return folder;
}

std::uint32_t BaudOf(speed_t speed) {
  struct Known {
    speed_t constant;
    std::uint32_t baud;
  };
  constexpr Known kKnown[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
                              {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
  for (const Known& known : kKnown) {
    if (known.constant == speed) return known.baud;
  }
  return 0;
}

class PtyLine : public TestLine {
 public:
  PtyLine() { PlugIn(); }
  ~PtyLine() override { Unplug(); }

  void Send(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(master_, bytes.data(), bytes.size());
      if (written < 0) throw std::runtime_error("writing to the pseudo-terminal failed");
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  void Unplug() override {
    if (master_ < 0) return;
    fs::remove(Folder().Entry(kPort));
    ::close(slave_);
    ::close(master_);
    master_ = slave_ = -1;
  }

  // The test keeps a descriptor of the tty end open: the pseudo-terminal
  // stays up between two openers of the port, and its settings are made and
  // read through it. It is raw, like every receiver's line: no echo, no
  // CR/LF translation of what arrives before the port is opened. XON/XOFF
  // flow control stays on, as Linux starts every tty: the port must turn it
  // off itself.
  void PlugIn() override {
    Unplug();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios state{};
    if (slave_ < 0 || ::tcgetattr(slave_, &state) != 0) throw std::runtime_error("no tty end");
    ::cfmakeraw(&state);
    state.c_iflag |= IXON | IXOFF;
    ::tcsetattr(slave_, TCSANOW, &state);
    const fs::path entry = Folder().Entry(kPort);
    const fs::path fresh = entry.string() + ".new";
    fs::create_symlink(slavePath_, fresh);
    fs::rename(fresh, entry);
  }

  std::uint32_t DeviceBaudRate() override {
    termios state{};
    if (::tcgetattr(slave_, &state) != 0) return 0;
    return BaudOf(::cfgetospeed(&state));
  }

  bool WaitUntilQueued(std::size_t count) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int queued = 0;
      if (::ioctl(slave_, FIONREAD, &queued) == 0 && static_cast<std::size_t>(queued) == count) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The access mode of the process's other descriptors of the tty.
  std::string OpenAccess() override {
    std::string access = "none";
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (fs::read_symlink(fd.path(), error) != slavePath_ ||
          fd.path().filename() == std::to_string(slave_)) {
        continue;
      }
      std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
      std::string field;
      int flags = 0;
      while (info >> field) {
        if (field == "flags:") {
          info >> std::oct >> flags;
          break;
        }
      }
      access = (flags & O_ACCMODE) == O_RDONLY ? "read" : "readwrite";
    }
    return access;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace

std::unique_ptr<TestLine> TestLine::Plug() {
  return std::make_unique<PtyLine>();
}

}  // namespace ostrel::test
