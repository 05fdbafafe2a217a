#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/IoError.h"
#include "platform/CommandLine.h"
#include "platform/NativeParts.h"
#include "platform/win32/SystemError.h"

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

// Straight to the handle behind the C runtime's descriptor, not through its
// stream: a console that takes no lines (a QuickEdit selection, a pipe nobody
// reads) keeps the console's writer inside this call, and a stream would keep
// its lock and its buffer meanwhile. The runtime's exit flushes every stream
// and would wait for that console after all. The descriptor, not the process's
// standard handle, so that a redirection of it (_dup2) is followed.
// Returns 0, or the system's error code.
DWORD WriteAll(int descriptor, std::string_view bytes) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

class Win32Process final : public RecordedCommandLine {
 public:
  void Init(int argc, char** argv) {
    // Lines carry their own CR LF; should anything write through the
    // streams, text mode would turn it into CR CR LF.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    Record(ModuleFileName(), argc, argv);
  }

  void WriteLine(std::string_view line) override {
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line);
    bytes.append("\r\n");
    // One write per line and no buffer of our own: every line is out when
    // this returns.
    if (const DWORD error = WriteAll(::_fileno(stdout), bytes); error != 0) {
      throw IoError("cannot write to standard output: " + win32::ErrorText(error));
    }
  }

  SystemFamily Family() const override { return SystemFamily::Windows; }

  void WriteErrorLine(std::string_view line) noexcept override {
    try {
      std::string bytes(line);
      bytes.append("\r\n");
      WriteAll(::_fileno(stderr), bytes);
    } catch (...) {
      // Nowhere left to report to.
    }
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
