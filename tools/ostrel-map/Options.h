#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "JoinedRadio.h"
#include "OutputFormat.h"
#include "RadioLog.h"
#include "SignalClasses.h"

namespace ostrel::map {

struct Options {
  std::vector<std::string> inputs;       // "-": standard input
  std::vector<std::string> outputs;      // "-": standard output
  std::optional<OutputFormat> format;    // --format: for every output, over its extension
  std::optional<Thresholds> thresholds;  // none: by the log's network type
  std::int64_t gapSeconds = 60;
  std::optional<double> gridMetres;
  char csvSeparator = ',';
  // Radio logs among the inputs: the level that classes the records (none:
  // each technology's main one), the join's tolerance, and the laptop's
  // clock minus the receiver's UTC (none: estimated per input).
  std::optional<Metric> metric;
  double radioToleranceSeconds = 10;
  std::optional<double> clockOffsetSeconds;
  // The technology of logs whose header names none, and that have no radio log.
  std::optional<radiolog::Technology> technology;
  bool help = false;
  bool version = false;
};

// The command line after the program name. On a fault, `error` holds one
// line that says which option and why.
std::optional<Options> ParseOptions(const std::vector<std::string_view>& args, std::string& error);

extern const std::string_view kHelpText;

}  // namespace ostrel::map
