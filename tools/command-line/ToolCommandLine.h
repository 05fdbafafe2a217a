#pragma once

// The command line of the tools beside the program (mwconn-sim, mwconn-mm,
// nmea-replay): CLI11 reads it, and every tool answers the same way: --help
// and --version on standard output with exit code 0, a usage error as one
// line "TOOL: ... (--help shows the options)" on standard error with exit
// code 2.

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace toolcli {

// Exit code of a command line that cannot be run.
inline constexpr int kUsageExit = 2;

// A fault of the command line found after CLI11 has read it (options that do
// not go together); reported like CLI11's own.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The command line of `tool`: "-h, --help" (this text) and "--version" (the
// tool's name and the project's version, one line); a value given twice
// counts once, the last one; a flag takes no value ("--hold=yes" is an
// error). `usage` is the line the help starts with, `description` the
// paragraph after it, `footer` what follows the options.
class ToolApp : public CLI::App {
 public:
  ToolApp(std::string_view tool, std::string usage, std::string description,
          std::string footer = {});

  // The help as the tools print it: the usage line, the description, then
  // the options by group in the order they were added, "-s, --long VALUE"
  // and their text, lines aligned; then the footer.
  std::string HelpText() const;

  // Reads the command line, then runs `check` (which may throw UsageError).
  // None when the tool is to go on; else the exit code, once the help, the
  // version or the usage error is printed.
  std::optional<int> Parse(int argc, char** argv, const std::function<void()>& check = {});

 private:
  std::string Usage_, Description_, Footer_;
};

// A check on an option's text: `accept` says whether it is good; `fault`
// follows the option's name in the error ("--rate: takes whole seconds...").
CLI::Validator Check(std::function<bool(const std::string&)> accept, std::string fault);

}  // namespace toolcli
