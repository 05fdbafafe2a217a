#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "Options.h"

namespace ostrel::map {

// Thrown for a fault that ends the run; its text is the error line.
struct RunError {
  std::string text;
};

// The whole tool after the command line: reads every input once, in order,
// feeding each record to the summary and to one writer per output, then
// prints the summary on `out`. Warnings and the one-line error go to `err`.
// The result is the exit status (0, or 1 when a file could not be read or
// written).
// An input "-" is read from `in`, an output "-" written to `out` (the
// summary then goes to `err`).
int RunMap(const Options& options, std::istream& in, std::ostream& out, std::ostream& err);
// The same with the process's standard input.
int RunMap(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace ostrel::map
