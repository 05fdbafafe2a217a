#include <windows.h>

#include <stdexcept>

#include "PipedChild.h"

namespace ostrel::test {

namespace {

// One argument as the C runtime of the child splits its command line.
std::string Quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string result = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    result.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, '\\');
  return result + "\"";
}

// CTest hands over the build's path of the program; under Wine that is a
// path of the host, reached through drive Z:.
std::string WindowsPath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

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

  const std::string path = WindowsPath(program);
  std::string commandLine = Quoted(path);
  for (const std::string& argument : arguments) commandLine += " " + Quoted(argument);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  if (!started) {
    CloseHandle(inputWrite);
    CloseHandle(outputRead);
    throw std::runtime_error("cannot start " + path);
  }
  CloseHandle(process.hThread);
  return std::make_unique<Win32Child>(process.hProcess, inputWrite, outputRead);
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
