#pragma once

// One receiver capture played through a whole handler in the test process:
// the doubles of tests/common stand in for the platform, with a fixed clock
// and fixed MWconn values, so that a run's output depends on the capture and
// the options alone.

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test {

struct TCorpusMode {
  std::string_view Name;
  std::vector<std::string> Options;
};

// Default records, -gpsonly, -network and -logalways.
const std::vector<TCorpusMode>& CorpusModes();

struct TCorpusOutput {
  std::string Log;      // the output log's bytes
  std::string GPSLog;   // the GPS-log's bytes
  std::string Console;  // what the run loop wrote to standard output, CR LF lines
};

// Starts a handler with the mode's options, feeds the capture's bytes once
// the run loop runs, stops it with the stop message and shuts it down.
// Throws std::runtime_error when start-up fails or a line reaches standard
// error.
TCorpusOutput RunCapture(const std::string& capture, const TCorpusMode& mode);

}  // namespace ostrel::test
