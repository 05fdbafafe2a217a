#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace mwconnsim {

// One line of a timed script: the command runs this long after the
// simulator's objects exist.
struct ScriptStep {
  std::chrono::milliseconds at;
  std::string command;
  std::size_t lineNumber;
};

// Reads lines "<seconds> <command>" (seconds may have a fraction, e.g. 2.5);
// blank lines and lines starting with '#' are skipped. Steps come back ordered
// by time, lines of the same time in file order. Throws std::runtime_error
// naming the file and line when a line has no valid time.
std::vector<ScriptStep> ReadScript(const std::string& path);

}  // namespace mwconnsim
