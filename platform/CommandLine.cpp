#include "platform/CommandLine.h"

#include <utility>

namespace ostrel::platform {

void RecordedCommandLine::Record(std::string executablePath, int argc, char** argv) {
  arguments_.clear();
  invokedName_ = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  arguments_.push_back(std::move(executablePath));
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

}  // namespace ostrel::platform
