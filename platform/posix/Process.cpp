#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "common/IoError.h"
#include "platform/CommandLine.h"
#include "platform/NativeParts.h"
#include "platform/posix/SystemError.h"

namespace ostrel::platform {
namespace {

// The executable's full path as the system knows it; argv[0] need not be a
// path at all (a name found through PATH, or anything the caller chose).
std::string ExecutablePath(const char* fallback) {
  std::string path(PATH_MAX, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return fallback != nullptr ? fallback : "";
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Writes everything or fails with the reason.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw IoError("cannot write to standard output: " + posix::ErrorText(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Descriptors 0 to 2 are where the standard streams go, whatever holds them.
// One that is closed at start would be taken by the next descriptor that the
// program opens (MWconn's record, the port), and standard output or error
// lines would then be written into it; /dev/null takes its place first.
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, so this one; without close-on-exec, as any
    // standard stream. Without /dev/null the root folder holds the place:
    // every read and write on it fails, and nothing can be written into it.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) opened = ::open("/", O_RDONLY | O_DIRECTORY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// A write to a pipe whose reader has gone (`ostrel | head`) raises SIGPIPE,
// which would end the process silently. Ignored, the write fails with EPIPE
// instead and is reported as any failed console write is (while running: the
// console shows nothing more, with one line on standard error, recording
// goes on, and -quit still stops the process).
void IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

class PosixProcess final : public RecordedCommandLine {
 public:
  void Init(int argc, char** argv) {
    Record(ExecutablePath(argc > 0 ? argv[0] : nullptr), argc, argv);
  }

  void WriteLine(std::string_view line) override {
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line);
    bytes.append("\r\n");
    // One write per line and no buffer of our own: every line is out when
    // this returns.
    WriteAll(STDOUT_FILENO, bytes);
  }

  SystemFamily Family() const override { return SystemFamily::Posix; }

  void WriteErrorLine(std::string_view line) noexcept override {
    try {
      std::string bytes(line);
      bytes.push_back('\n');
      std::string_view rest(bytes);
      while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(written));
      }
    } catch (...) {
      // Nowhere left to report to.
    }
  }
};

PosixProcess& TheProcess() {
  static PosixProcess process;
  return process;
}

}  // namespace

Process& NativeProcess() {
  return TheProcess();
}

void InitNative(int argc, char** argv) {
  OpenStandardDescriptors();
  IgnoreBrokenPipes();
  TheProcess().Init(argc, argv);
}

}  // namespace ostrel::platform
