// ostrel-map: Ostrel's output logs to a summary, tables and maps.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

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
  return ostrel::map::RunMap(*options, std::cout, std::cerr);
}
