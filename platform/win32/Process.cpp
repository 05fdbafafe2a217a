#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/IoError.h"
#include "platform/CommandLine.h"
#include "platform/NativeParts.h"

namespace ostrel::platform {
namespace {

// The executable's full path, however the program was started.
std::string ModuleFileName() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

class Win32Process final : public RecordedCommandLine {
 public:
  void Init(int argc, char** argv) {
    // Lines carry their own CR LF; text mode would turn it into CR CR LF.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    Record(ModuleFileName(), argc, argv);
  }

  void WriteLine(std::string_view line) override {
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line);
    bytes.append("\r\n");
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    if (!written || std::fflush(stdout) != 0) {
      const int error = errno;
      std::clearerr(stdout);
      throw IoError(std::string("cannot write to standard output: ") +
                    (error != 0 ? std::strerror(error) : "write failed"));
    }
  }

  void WriteErrorLine(std::string_view line) noexcept override {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fwrite("\r\n", 1, 2, stderr);
    std::fflush(stderr);
  }
};

Win32Process& TheProcess() {
  static Win32Process process;
  return process;
}

}  // namespace

Process& NativeProcess() {
  return TheProcess();
}

void InitNative(int argc, char** argv) {
  TheProcess().Init(argc, argv);
}

}  // namespace ostrel::platform
