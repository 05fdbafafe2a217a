// The real program, run as a child process, through its option stage.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ExpectedText.h"
#include "driver/OstrelU.h"
#include "platform/Platform.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TempFolder.h"
#include "tests/common/WindowTestSupport.h"

namespace ostrel {
namespace {

using Lines = std::vector<std::string>;

const std::string& Program() {
  static const std::string program = test::NativeProgramPath(OSTREL_EXECUTABLE);
  return program;
}

std::string ProgramFileName() {
  return std::filesystem::path(Program()).filename().string();
}

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Lines kFlagsOff = {"GPSONLY   = FALSE", "LOGALWAYS = FALSE", "NETWORK   = FALSE"};

// A port number that no instance serves.
std::string UnservedPort() {
  return std::to_string(test::ProcessNumber() * 10 + 1);
}

TEST(EndToEnd, OptionStageOutcomes) {
  struct Case {
    Lines Words;
    Lines Echo;  // after the flag lines
    std::string Status;
    bool Help;
  };
  const std::string port = UnservedPort();
  const std::string portFailed = "ERROR: COM-PORT COULD NOT BE INITIALIZED";
  const Case cases[] = {
      {{}, {"HELP      = FALSE", "PORT      = -1"}, portFailed, true},
      {{"-help", "-port", "3", "-r", "-f", "x.log"},
       {"HELP      = TRUE"},
       "INFO: HELP REQUESTED",
       true},
      {{"-quit", "-port", port},
       {"HELP      = FALSE", "PORT      = " + port, "QUIT      = TRUE"},
       "INFO: TERMINATION OF ANOTHER INSTANCE REQUESTED",
       false},
      {{"-quit"}, {"HELP      = FALSE", "PORT      = -1"}, portFailed, true},
      {{"-port", "0"}, {"HELP      = FALSE", "PORT      = 0"}, portFailed, true},
      {{"-port", "x"}, {"HELP      = FALSE", "PORT      = -1"}, portFailed, true},
      {{"-port"}, {"HELP      = FALSE", "PORT      = -1"}, portFailed, true},
  };
  for (const Case& c : cases) {
    const std::string context = c.Words.empty() ? "(no arguments)" : c.Words.front();
    const test::ProgramRun run = test::RunProgram(Program(), c.Words);
    EXPECT_EQ(run.ExitCode, 0) << context;
    std::string expected = test::ExpectedBannerText();
    for (const std::string& line : Join({kFlagsOff, c.Echo, {"", c.Status, ""}})) {
      expected += line + "\r\n";
    }
    if (c.Help) expected += test::ExpectedHelpText(ProgramFileName());
    EXPECT_EQ(run.Output, expected) << context;
  }
}

TEST(EndToEnd, HelpNamesAProgramFileWithBlanksUnquoted) {
  test::TempFolder temp;
  const std::filesystem::path original(Program());
  const std::string name = "ostrel with blanks" + original.extension().string();
  const std::string copy = temp / name;
  std::filesystem::copy_file(original, copy);

  const test::ProgramRun run = test::RunProgram(copy, {"-h"});
  EXPECT_EQ(run.ExitCode, 0);
  const std::string help = test::ExpectedHelpText(name);
  ASSERT_GE(run.Output.size(), help.size()) << run.Output;
  EXPECT_EQ(run.Output.substr(run.Output.size() - help.size()), help);
}

TEST(EndToEnd, QuitReachesTheControlWindowOfThatPortInAnotherProcess) {
  platform::Platform& native = platform::Native();
  const std::int32_t port = test::ProcessNumber() * 10 + 2;
  const std::int32_t otherPort = port + 1;
  std::vector<std::unique_ptr<platform::KernelObject>> mutexes;
  std::map<std::int32_t, std::unique_ptr<test::RecordingWindow>> windows;
  for (const std::int32_t served : {port, otherPort}) {
    mutexes.push_back(native.objects.CreateMutexObject(InstanceMutexName(served), true));
    windows[served] = std::make_unique<test::RecordingWindow>(native.windows);
    ASSERT_TRUE(mutexes.back() && windows[served]->Exists());
    ASSERT_TRUE(windows[served]->Window().SetTitle(ControlWindowTitle(served)));
  }
  test::DispatchAll(native.windows);

  const test::ProgramRun run = test::RunProgram(Program(), {"-q", "-p", std::to_string(port)});
  EXPECT_EQ(run.ExitCode, 0);
  const Lines lines = test::SplitLines(run.Output);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "INFO: TERMINATION OF ANOTHER INSTANCE REQUESTED");

  // The message was queued before the quitting program ended.
  test::DispatchAll(native.windows);
  ASSERT_EQ(windows[port]->Received.size(), 1u);
  EXPECT_EQ(windows[port]->Received[0].Number, kStopMessage);
  EXPECT_TRUE(windows[otherPort]->Received.empty());
}

}  // namespace
}  // namespace ostrel
