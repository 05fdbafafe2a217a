#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HandlerFixture.h"
#include "common/IoError.h"
#include "tests/common/TempFolder.h"

namespace ostrel {
namespace {

using test::HandlerOnCommandLine;
using Lines = std::vector<std::string>;

const Lines kFlagsOff = {"GPSONLY   = FALSE", "LOGALWAYS = FALSE", "NETWORK   = FALSE"};

Lines Concat(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A port number that no instance serves.
std::string UnservedPort() {
  return std::to_string(test::ProcessNumber() * 10 + 9);
}

TEST(OptionStage, EndsEarlyWithItsStatusCodeAfterTheRightEchoLine) {
  struct Case {
    Lines Words;
    Lines Echo;  // after the three flag lines
    TStatusCode Status;
  };
  const std::string port = UnservedPort();
  const Case cases[] = {
      {{}, {"HELP      = FALSE", "PORT      = -1"}, TStatusCode::PortFailed},
      {{"-help", "-p", "3", "-q"}, {"HELP      = TRUE"}, TStatusCode::HelpRequested},
      {{"-p", "3", "-H"}, {"HELP      = TRUE"}, TStatusCode::HelpRequested},
      {{"-p", "0"}, {"HELP      = FALSE", "PORT      = 0"}, TStatusCode::PortFailed},
      {{"-p", "-4"}, {"HELP      = FALSE", "PORT      = -4"}, TStatusCode::PortFailed},
      {{"-p", "x"}, {"HELP      = FALSE", "PORT      = -1"}, TStatusCode::PortFailed},
      {{"-p"}, {"HELP      = FALSE", "PORT      = -1"}, TStatusCode::PortFailed},
      {{"-quit"}, {"HELP      = FALSE", "PORT      = -1"}, TStatusCode::PortFailed},
      {{"-quit", "-port", port},
       {"HELP      = FALSE", "PORT      = " + port, "QUIT      = TRUE"},
       TStatusCode::QuitRequested},
  };
  for (const Case& c : cases) {
    HandlerOnCommandLine run(c.Words);
    const TOstrelMessageHandler& handler = run.Construct();
    const std::string context = c.Words.empty() ? "(none)" : c.Words.front();
    EXPECT_EQ(handler.StatusCode, c.Status) << context;
    EXPECT_EQ(run.process.Lines(), Concat(kFlagsOff, c.Echo)) << context;
    EXPECT_FALSE(handler.Port) << context;
    EXPECT_FALSE(handler.MutexHandle) << context;
  }
}

TEST(OptionStage, FlagOptionsAreReadFirstIntoTheirFields) {
  HandlerOnCommandLine run({"-network", "-g", "-L", "-h"});
  const TOstrelMessageHandler& handler = run.Construct();
  EXPECT_TRUE(handler.GPSOnly);
  EXPECT_TRUE(handler.LogAlways);
  EXPECT_TRUE(handler.Network);
  EXPECT_FALSE(handler.Running);
  EXPECT_FALSE(handler.StopRequested);
  EXPECT_EQ(run.process.Lines(), (Lines{"GPSONLY   = TRUE", "LOGALWAYS = TRUE", "NETWORK   = TRUE",
                                        "HELP      = TRUE"}));
}

TEST(OptionStage, PassedStageGoesOnWithTheResourceStage) {
  // The resource stage's first reader (instance, without -gpsonly) follows QUIT.
  HandlerOnCommandLine run({"-p", UnservedPort(), "-i", "x"});
  run.Construct();
  ASSERT_GE(run.process.Lines().size(), 7u);
  EXPECT_EQ(run.process.Lines()[5], "QUIT      = FALSE");
  EXPECT_EQ(run.process.Lines()[6], "INSTANCE  = x");
}

TEST(OptionStage, FailedFlagEchoLeavesTheConstructor) {
  for (std::size_t line = 0; line < 3; ++line) {
    HandlerOnCommandLine run({"-h"});
    run.process.FailAtLine = line;
    EXPECT_THROW(run.Construct(), IoError) << "line " << line;
  }
}

TEST(OptionStage, FailedLaterEchoEndsStartUpQuietly) {
  struct Case {
    Lines Words;
    std::size_t FailAtLine;
    TStatusCode Status;
  };
  const Case cases[] = {
      {{"-h"}, 3, TStatusCode::Unsettled},       // HELP
      {{"-p", "3"}, 4, TStatusCode::Unsettled},  // PORT
      {{"-q", "-p", UnservedPort()},
       5,
       TStatusCode::Unsettled},  // QUIT, before the quit code is set
  };
  for (const Case& c : cases) {
    HandlerOnCommandLine run(c.Words);
    run.process.FailAtLine = c.FailAtLine;
    TOstrelMessageHandler* handler = nullptr;
    EXPECT_NO_THROW(handler = &run.Construct());
    if (handler != nullptr) {
      EXPECT_EQ(handler->StatusCode, c.Status) << "line " << c.FailAtLine;
    }
  }
}

TEST(OptionStage, InstanceObjectNamesCarryThePortInPlainDecimal) {
  EXPECT_EQ(InstanceMutexName(3), "MUTEX:Ostrel COM3");
  EXPECT_EQ(ControlWindowTitle(3), "WINDOW:Ostrel COM3");
  EXPECT_EQ(ControlWindowTitle(255), "WINDOW:Ostrel COM255");
}

}  // namespace
}  // namespace ostrel
