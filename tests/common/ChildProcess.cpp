#include "ChildProcess.h"

#include <stdexcept>

#ifdef _WIN32
#include "StartProcessWin32.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace ostrel::test {

#ifdef _WIN32

namespace {

HANDLE InheritableNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       0, nullptr);
}

}  // namespace

struct ChildProcess::Native {
  HANDLE Process = nullptr;
  HANDLE Output = nullptr;
  bool Ended = false;
  int ExitCode = -1;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::optional<std::string>& invokedAs)
    : native_(std::make_unique<Native>()) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("no pipe");
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = InheritableNul(GENERIC_READ);
  HANDLE error = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE),
                         ::GetCurrentProcess(), &error, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    error = InheritableNul(GENERIC_WRITE);
  }

  const HANDLE process = StartWithStdHandles(
      program, WindowsCommandLine("\"" + invokedAs.value_or(program) + "\"", arguments), input,
      writeEnd, error);
  ::CloseHandle(writeEnd);
  if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) ::CloseHandle(error);
  if (process == nullptr) {
    ::CloseHandle(readEnd);
    throw std::runtime_error("cannot start " + program);
  }
  native_->Process = process;
  native_->Output = readEnd;
}

ChildProcess::~ChildProcess() {
  if (!native_->Ended) {
    ::TerminateProcess(native_->Process, 1);
    ::WaitForSingleObject(native_->Process, INFINITE);
  }
  ::CloseHandle(native_->Output);
  ::CloseHandle(native_->Process);
}

std::string ChildProcess::ReadAllOutput() {
  std::string output;
  char buffer[4096];
  DWORD count = 0;
  while (::ReadFile(native_->Output, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    output.append(buffer, count);
  }
  return output;
}

int ChildProcess::Wait() {
  if (!native_->Ended) {
    ::WaitForSingleObject(native_->Process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(native_->Process, &code);
    native_->ExitCode = static_cast<int>(code);
    native_->Ended = true;
  }
  return native_->ExitCode;
}

HANDLE StartWithStdHandles(const std::string& path, std::string commandLine, HANDLE input,
                           HANDLE output, HANDLE error) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &started)) {
    return nullptr;
  }
  ::CloseHandle(started.hThread);
  return started.hProcess;
}

std::string NativeProgramPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return path;
  std::string windowsPath = "Z:" + path;
  for (char& c : windowsPath) {
    if (c == '/') c = '\\';
  }
  return windowsPath;
}

#else

struct ChildProcess::Native {
  pid_t Pid = -1;
  int Output = -1;
  bool Ended = false;
  int ExitCode = -1;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::optional<std::string>& invokedAs)
    : native_(std::make_unique<Native>()) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);

  std::vector<std::string> words{invokedAs.value_or(program)};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (result != 0) {
    ::close(pipeEnds[0]);
    throw std::runtime_error("cannot start " + program);
  }
  native_->Pid = pid;
  native_->Output = pipeEnds[0];
}

ChildProcess::~ChildProcess() {
  if (!native_->Ended) {
    ::kill(native_->Pid, SIGKILL);
    Wait();
  }
  ::close(native_->Output);
}

std::string ChildProcess::ReadAllOutput() {
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(native_->Output, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    output.append(buffer, static_cast<std::size_t>(count));
  }
  return output;
}

int ChildProcess::Wait() {
  if (!native_->Ended) {
    int status = 0;
    while (::waitpid(native_->Pid, &status, 0) < 0 && errno == EINTR) {
    }
    native_->ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    native_->Ended = true;
  }
  return native_->ExitCode;
}

std::string NativeProgramPath(const std::string& path) {
  return path;
}

#endif

std::string WindowsCommandLine(std::string first, const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    first += ' ';
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
      first += argument;
      continue;
    }
    first += '"';
    for (std::size_t i = 0;; ++i) {
      std::size_t backslashes = 0;
      while (i < argument.size() && argument[i] == '\\') {
        ++i;
        ++backslashes;
      }
      if (i == argument.size()) {
        first.append(backslashes * 2, '\\');
        break;
      }
      first.append(argument[i] == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      first.push_back(argument[i]);
    }
    first += '"';
  }
  return first;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::optional<std::string>& invokedAs) {
  ChildProcess child(program, arguments, invokedAs);
  ProgramRun run;
  run.Output = child.ReadAllOutput();
  run.ExitCode = child.Wait();
  return run;
}

std::vector<std::string> SplitLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(output.substr(start));
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace ostrel::test
