#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform {

// Which kind of system the program runs on, where advice to the user differs.
enum class SystemFamily { Posix, Windows };

// The running process: its command line and its standard streams.
class Process {
 public:
  virtual ~Process() = default;

  // Argument 0 is the full path of the program's executable file, taken from
  // the system; arguments 1 to N are the command-line words.
  virtual const std::vector<std::string>& Arguments() const = 0;

  // The program's name as it was invoked (argv[0]); the help text shows its
  // file name part.
  virtual std::string InvokedName() const = 0;

  // Writes the line and CR LF to standard output; throws IoError on failure.
  virtual void WriteLine(std::string_view line) = 0;

  // Writes one diagnostic line to standard error; never fails outward.
  virtual void WriteErrorLine(std::string_view line) noexcept = 0;

  virtual SystemFamily Family() const = 0;
};

}  // namespace ostrel::platform
