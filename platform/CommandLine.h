#pragma once

// The part of the running process that is the same on every system: the
// command line as it was recorded at start.

#include <string>
#include <vector>

#include "platform/Process.h"

namespace ostrel::platform {

class RecordedCommandLine : public Process {
 public:
  const std::vector<std::string>& Arguments() const final { return arguments_; }
  std::string InvokedName() const final { return invokedName_; }

 protected:
  // Argument 0 becomes executablePath, as the system tells it; arguments 1
  // to N are argv's words, a missing word as an empty one.
  void Record(std::string executablePath, int argc, char** argv);

 private:
  std::vector<std::string> arguments_{std::string()};
  std::string invokedName_;
};

}  // namespace ostrel::platform
