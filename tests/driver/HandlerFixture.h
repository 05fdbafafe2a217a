#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/OstrelU.h"
#include "tests/common/FakeClock.h"
#include "tests/common/FakeProcess.h"

namespace ostrel::test {

// A handler built over a given command line; every other group is native.
struct HandlerOnCommandLine {
  explicit HandlerOnCommandLine(std::vector<std::string> words) : process(WithPath(words)) {}

  static std::vector<std::string> WithPath(std::vector<std::string> words) {
    words.insert(words.begin(), "/opt/ostrel/ostrel");
    return words;
  }

  TOstrelMessageHandler& Construct() {
    handler = std::make_unique<TOstrelMessageHandler>(platform);
    return *handler;
  }

  FakeProcess process;
  FakeClock clock{platform::LocalDateTime{2009, 3, 31, 14, 25, 30, 123}};
  platform::Platform& native = platform::Native();
  platform::Platform platform{process,       clock,          native.files,
                              native.serial, native.objects, native.windows};
  std::unique_ptr<TOstrelMessageHandler> handler;
};

}  // namespace ostrel::test
