#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Access.h"
#include "SignalClasses.h"

namespace ostrel::live {

struct Options {
  std::string log;
  ListenAddress listen;
  std::optional<map::Thresholds> thresholds;  // none: by the log's network type
  double staleSeconds = 10;
  std::string tiles;  // a tile URL template; empty: no tiles
  bool tty = false;
  bool help = false;
  bool version = false;
};

// The command line after the program name; on a fault `error` is one line.
std::optional<Options> ParseOptions(const std::vector<std::string_view>& args, std::string& error);

extern const std::string_view kHelpText;

}  // namespace ostrel::live
