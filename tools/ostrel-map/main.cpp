// ostrel-map: Ostrel's output logs to a summary, tables and maps.
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "BinaryStdio.h"
#include "MapRun.h"
#include "Options.h"
#include "common/Version.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string error;
  const auto options = ostrel::map::ParseOptions(args, error);
  if (!options) {
    std::cerr << "ostrel-map: " << error << '\n';
    return 2;
  }
  if (options->help) {
    std::cout << ostrel::map::kHelpText;
    return 0;
  }
  if (options->version) {
    std::cout << "ostrel-map " << ostrel::kVersion << '\n';
    return 0;
  }
  // Only a file piped in or out needs its bytes as they are; the summary
  // on a console keeps the system's line ends.
  const auto piped = [](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), "-") != names.end();
  };
  if (piped(options->inputs) || piped(options->outputs)) ostrel::map::UseBinaryStandardStreams();
  return ostrel::map::RunMap(*options, std::cout, std::cerr);
}
