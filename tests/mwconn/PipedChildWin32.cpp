#include <windows.h>

#include <stdexcept>

#include "PipedChild.h"
#include "tests/common/StartProcessWin32.h"

namespace ostrel::test {

namespace {

class Win32Child : public PipedChild {
 public:
  Win32Child(HANDLE process, HANDLE input, HANDLE output)
      : Process_(process), Input_(input), Output_(output) {}

  ~Win32Child() override {
    CloseInput();
    Kill();
    CloseHandle(Output_);
    CloseHandle(Process_);
  }

  void Kill() override {
    if (ExitCode_) return;
    TerminateProcess(Process_, 1);
    WaitForSingleObject(Process_, INFINITE);
    ExitCode_ = 1;
  }

  void Write(std::string_view bytes) override {
    while (!bytes.empty() && Input_ != nullptr) {
      DWORD written = 0;
      if (!WriteFile(Input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written == 0) {
        return;  // the child has gone; its output tells the test
      }
      bytes.remove_prefix(written);
    }
  }

  void CloseInput() override {
    if (Input_ != nullptr) CloseHandle(Input_);
    Input_ = nullptr;
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    DWORD count = 0;
    if (!ReadFile(Output_, buffer, static_cast<DWORD>(size), &count, nullptr)) return 0;
    return count;
  }

  bool RequestEnd(EndRequest) override { return false; }

  std::optional<int> WaitForExit(std::chrono::milliseconds timeout) override {
    if (!ExitCode_ &&
        WaitForSingleObject(Process_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(Process_, &code);
      ExitCode_ = static_cast<int>(code);
    }
    return ExitCode_;
  }

 private:
  HANDLE Process_;
  HANDLE Input_;
  HANDLE Output_;
  std::optional<int> ExitCode_;
};

}  // namespace

std::unique_ptr<PipedChild> StartChild(const std::string& program,
                                       const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWrite, &inheritable, 0) ||
      !CreatePipe(&outputRead, &outputWrite, &inheritable, 0)) {
    throw std::runtime_error("CreatePipe");
  }
  // Only the child's ends are handed down.
  SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);

  const std::string path = NativeProgramPath(program);
  const HANDLE process =
      StartWithStdHandles(path, WindowsCommandLine('"' + path + '"', arguments), inputRead,
                          outputWrite, GetStdHandle(STD_ERROR_HANDLE));
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  if (process == nullptr) {
    CloseHandle(inputWrite);
    CloseHandle(outputRead);
    throw std::runtime_error("cannot start " + path);
  }
  return std::make_unique<Win32Child>(process, inputWrite, outputRead);
}

unsigned CurrentProcessId() {
  return static_cast<unsigned>(GetCurrentProcessId());
}

std::size_t OpenHandleCount() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

// Views of paging-file mappings carry no name to tell them apart; the regions
// of mapped memory are counted, and the test compares counts.
std::size_t SharedViewCount() {
  std::size_t count = 0;
  MEMORY_BASIC_INFORMATION information{};
  for (const char* address = nullptr; VirtualQuery(address, &information, sizeof information) != 0;
       address = static_cast<const char*>(information.BaseAddress) + information.RegionSize) {
    if (information.State == MEM_COMMIT && information.Type == MEM_MAPPED &&
        information.BaseAddress == information.AllocationBase) {
      ++count;
    }
  }
  return count;
}

// The test runs as the user who owns the simulator's objects; the access list
// on the record binds the user as it binds everyone.
bool AccessRightsBind() {
  return true;
}

}  // namespace ostrel::test
