#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

// A program run as a child process with its standard output captured; its
// standard error is the test's. Destroying a child that still runs kills it.
class ChildProcess {
 public:
  // Starts `program` with the arguments; argv[0] is `invokedAs` when given,
  // else the program's path. Throws std::runtime_error when it cannot start.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::optional<std::string>& invokedAs = std::nullopt);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Reads standard output until the child closes it.
  std::string ReadAllOutput();

  // Waits for the end; returns the exit code.
  int Wait();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

struct ProgramRun {
  int ExitCode = -1;
  std::string Output;
};

// Runs the program to its end.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::optional<std::string>& invokedAs = std::nullopt);

// A path as the system running the tests spells it. A Windows build runs
// under Wine with paths that CMake wrote in POSIX form, which Wine knows as
// drive Z:.
std::string NativeProgramPath(const std::string& path);

// A Windows program's command line: `first` as it stands (the program's
// name, quoted as the caller wants it), then each argument quoted so that
// the C runtime's parser gives it back unchanged.
std::string WindowsCommandLine(std::string first, const std::vector<std::string>& arguments);

// The lines of a program's output, split at CR LF; a missing last line end
// gives a last line all the same.
std::vector<std::string> SplitLines(const std::string& output);

}  // namespace ostrel::test
