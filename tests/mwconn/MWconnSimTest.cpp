// mwconn-sim as users and the other tests drive it: options and commands
// change the record that the MWconn link reads; its objects go when it ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "TestObjects.h"
#include "mwconn/MWpasU.h"

namespace ostrel {
namespace {

using test::HeldView;
using test::SimProcess;
using test::UniqueSuffix;
using ::testing::HasSubstr;
using ::testing::StartsWith;

bool ObjectsExist(const std::string& suffix) {
  test::SystemSharedMemory objects;
  HeldView held;
  return MWconnRunning(objects, suffix) ||
         OpenMWconnView(objects, held.mapping, held.view, suffix) != 0;
}

// A mwconn-sim of its own instance with the record's defaults, and the
// record's view as Ostrel holds it.
class MWconnSimRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
    ASSERT_EQ(OpenMWconnView(objects, held.mapping, held.view, suffix), 3);
  }

  const std::string suffix = UniqueSuffix();
  SimProcess sim{{"--instance", suffix}};
  test::SystemSharedMemory objects;
  HeldView held;
};

TEST(MWconnSim, OptionsFillTheRecord) {
  const std::string suffix = UniqueSuffix();
  SimProcess sim({"--instance", suffix, "--global", "--type", "1", "--signal", "-70", "--name",
                  "Test Net", "--plmn", "26203", "--lac", "1A2B", "--cid", "3C4D5"});
  ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
  EXPECT_THAT(sim.FirstLine(), HasSubstr("MWconn_Aktivsignal" + suffix));
  test::SystemSharedMemory objects;
  HeldView held;
  ASSERT_EQ(OpenMWconnView(objects, held.mapping, held.view, suffix), 3);
  EXPECT_EQ(held.Record().NetworkType(), 1);
  EXPECT_EQ(held.Record().SignalStrength(), -70);
  EXPECT_EQ(held.Record().NetworkName(), "Test Net");
  EXPECT_EQ(held.Record().PLMN(), "26203");
  EXPECT_EQ(held.Record().LAC(), "1A2B");
  EXPECT_EQ(held.Record().CID(), "3C4D5");
}

TEST_F(MWconnSimRecord, CommandsChangeTheRecordAndBadOnesChangeNothing) {
  const struct {
    const char* command;
    const char* reply;
  } changes[] = {{"signal -87", "SignalStrength = -87"},
                 {"cid 4712", "CID = 4712"},
                 {"plmn 2620199", "PLMN = 2620199"},
                 {"plmn 26201", "PLMN = 26201"},
                 {"lac 4711", "LAC = 4711"},
                 {"type 1", "NetworkType = 1"},
                 {"name Vodafone DE", "NetworkName = Vodafone DE"}};
  for (const auto& change : changes) EXPECT_EQ(sim.Command(change.command), change.reply);
  TMWconnRecord record = held.Record();
  EXPECT_EQ(record.SignalStrength(), -87);
  EXPECT_EQ(record.CID(), "4712");
  EXPECT_EQ(record.PLMN(), "26201") << "a shorter text clears the rest of the field";
  EXPECT_EQ(record.LAC(), "4711");
  EXPECT_EQ(record.NetworkType(), 1);
  EXPECT_EQ(record.NetworkName(), "Vodafone DE");

  // No text at all, as MWconn has without service: the fields are emptied.
  EXPECT_EQ(sim.Command("cid"), "CID = ");
  EXPECT_EQ(sim.Command("name"), "NetworkName = ");
  record = held.Record();
  EXPECT_EQ(record.CID(), "");
  EXPECT_EQ(record.NetworkName(), "");
  EXPECT_EQ(sim.Command("cid 4712"), "CID = 4712");

  for (const char* bad :
       {"plmn 12345678", "signal 32768", "type -1", "bogus 1", "raw 983 0102", "raw 152 abc"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(sim.Command(bad), StartsWith("error:"));
  }
  record = held.Record();
  EXPECT_EQ(record.PLMN(), "26201");
  EXPECT_EQ(record.SignalStrength(), -87);
  EXPECT_EQ(record.NetworkType(), 1);
  EXPECT_EQ(sim.Command("raw 982 0102"), "raw 982: 01 02");
}

// A text goes into the record byte for byte; the lines that show it never
// carry a byte a terminal would act on.
TEST_F(MWconnSimRecord, TextsAreStoredAsGivenAndShownWithoutControls) {
  const std::string name = "Net\x1b]0;owned\x07\xe2\x80\xaeGRO\xc2\x9b";
  EXPECT_EQ(sim.Command("name " + name), "NetworkName = Net?]0;owned??GRO?");
  EXPECT_EQ(held.Record().NetworkName(), name);
  EXPECT_THAT(sim.Command("show"),
              HasSubstr("NetworkName = Net\\x1b]0;owned\\x07\\xe2\\x80\\xaeGRO\\xc2\\x9b,"));
  EXPECT_EQ(sim.Command("bo\x1b[2Jgus 1"),
            "error: unknown command \"bo?[2jgus\"; \"help\" lists the commands");
}

TEST(MWconnSim, ScriptRunsInTimeOrderBeforeTheEndOfInputEndsIt) {
  const std::string suffix = UniqueSuffix();
  const auto script =
      std::filesystem::temp_directory_path() / ("mwconn-sim-script" + suffix + ".txt");
  std::ofstream(script) << "# a short drive\n0.4 cid 777\n\n0.2 lac 55\n";
  SimProcess sim({"--instance", suffix, "--script", script.string()});
  ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
  sim.Child().CloseInput();
  EXPECT_EQ(sim.NextLine(), "LAC = 55");
  EXPECT_EQ(sim.NextLine(), "CID = 777");
  EXPECT_EQ(sim.NextLine(), "stopped: objects removed");
  EXPECT_EQ(sim.Child().WaitForExit(test::kPatience), 0);
  EXPECT_FALSE(ObjectsExist(suffix));
  std::filesystem::remove(script);
}

// --radio-log: a line per change of the radio, the record's own fields in it,
// levels of a technology no longer in use gone, on the clock "at" sets.
TEST(MWconnSim, RadioLogFollowsTechnologyLevelsAndRecord) {
  const std::string suffix = UniqueSuffix();
  const auto log = std::filesystem::temp_directory_path() / ("mwconn-sim-radio" + suffix + ".csv");
  std::filesystem::remove(log);
  {
    SimProcess sim({"--instance", suffix, "--signal", "-79", "--plmn", "26203", "--lac", "4711",
                    "--cid", "1001", "--radio-log", log.string()});
    ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
    for (const char* command :
         {"tech lte", "level lte_rsrp -95.5", "level lte_rsrp -95.5", "tech lte+nr5g",
          "level nr5g_rsrp -80", "at 2024-05-17T07:42:40.000Z", "signal -83", "tech umts"}) {
      EXPECT_THAT(sim.Command(command), ::testing::Not(HasSubstr("takes"))) << command;
    }
    EXPECT_THAT(sim.Command("tech bogus"), HasSubstr("takes"));
    EXPECT_THAT(sim.Command("level lte_rsrp -300"), HasSubstr("takes"));
    sim.Child().CloseInput();
    EXPECT_EQ(sim.Child().WaitForExit(test::kPatience), 0);
  }
  std::ifstream file(log, std::ios::binary);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(file, line);) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
      if (c == ',')
        fields.emplace_back();
      else
        fields.back().push_back(c);
    }
    rows.push_back(fields);
  }
  ASSERT_FALSE(rows.empty());
  const auto column = [&](std::string_view name) {
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) -
                                    rows[0].begin());
  };
  // technology, lte_rsrp, nr5g_rsrp, published, and the time where "at" set it.
  const std::vector<std::vector<std::string>> expected = {
      {"umts", "", "", "-79"},
      {"lte", "", "", "-79"},
      {"lte", "-95.5", "", "-79"},
      {"lte+nr5g", "-95.5", "", "-79"},
      {"lte+nr5g", "-95.5", "-80", "-79"},
      {"lte+nr5g", "-95.5", "-80", "-83"},
      {"umts", "", "", "-83"},
  };
  ASSERT_EQ(rows.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& row = rows[i + 1];
    ASSERT_EQ(row.size(), rows[0].size()) << "line " << i + 1;
    EXPECT_EQ((std::vector<std::string>{row[column("technology")], row[column("lte_rsrp")],
                                        row[column("nr5g_rsrp")], row[column("published")]}),
              expected[i])
        << "line " << i + 1;
    EXPECT_EQ(row[column("mcc")] + "/" + row[column("mnc")] + "/" + row[column("area_code")] + "/" +
                  row[column("cell_id")],
              "262/03/4711/1001");
  }
  EXPECT_EQ(rows[6][0], "2024-05-17T07:42:40.000Z");
  EXPECT_EQ(rows[7][0], "2024-05-17T07:42:40.000Z");
  file.close();
  std::filesystem::remove(log);
}

TEST(MWconnSim, BadScriptOrOptionCreatesNothing) {
  const std::string suffix = UniqueSuffix();
  const auto script =
      std::filesystem::temp_directory_path() / ("mwconn-sim-script" + suffix + ".txt");
  std::ofstream(script) << "1 signal -80\n2 plmn 123456789\n";
  const std::vector<std::string> badStarts[] = {
      {"--instance", suffix, "--script", script.string()},
      {"--instance", suffix, "--script", script.string() + ".missing"},
      {"--instance", suffix, "--lac", "123456"},
      {"--instance", suffix, "--size", "0"},
      {"--instance", suffix, "--frobnicate"}};
  for (const auto& arguments : badStarts) {
    SCOPED_TRACE(arguments[2]);
    SimProcess sim(arguments);
    EXPECT_EQ(sim.FirstLine(), "");
    EXPECT_NE(sim.Child().WaitForExit(test::kPatience), 0);
    EXPECT_FALSE(ObjectsExist(suffix));
  }
  std::filesystem::remove(script);
}

enum class Ending { EndOfInput, Quit, Terminate, Interrupt };

class MWconnSimEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(MWconnSimEnding, RemovesItsObjects) {
  const std::string suffix = UniqueSuffix();
  SimProcess sim({"--instance", suffix, "--global"});
  ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
  ASSERT_TRUE(ObjectsExist(suffix));
  switch (GetParam()) {
    case Ending::EndOfInput:
      sim.Child().CloseInput();
      break;
    case Ending::Quit:
      sim.Child().Write("quit\n");
      break;
    case Ending::Terminate:
    case Ending::Interrupt:
      // While it waits for input, as it does most of the time.
      if (!sim.Child().RequestEnd(GetParam() == Ending::Terminate
                                      ? test::PipedChild::EndRequest::Terminate
                                      : test::PipedChild::EndRequest::Interrupt)) {
        GTEST_SKIP() << "no such request to end on this system";
      }
      break;
  }
  EXPECT_EQ(sim.NextLine(), "stopped: objects removed");
  EXPECT_EQ(sim.Child().WaitForExit(test::kPatience), 0);
  EXPECT_FALSE(ObjectsExist(suffix));
}

std::string EndingName(const ::testing::TestParamInfo<Ending>& info) {
  switch (info.param) {
    case Ending::EndOfInput:
      return "EndOfInput";
    case Ending::Quit:
      return "Quit";
    case Ending::Terminate:
      return "Terminate";
    case Ending::Interrupt:
      return "Interrupt";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Ways, MWconnSimEnding,
                         ::testing::Values(Ending::EndOfInput, Ending::Quit, Ending::Terminate,
                                           Ending::Interrupt),
                         EndingName);

TEST(MWconnSim, SecondSimulatorOfTheSameSuffixFailsAndLeavesTheFirstAlone) {
  const std::string suffix = UniqueSuffix();
  SimProcess first({"--instance", suffix});
  ASSERT_THAT(first.FirstLine(), StartsWith("ready"));
  // Under the global name its record is made before its semaphore fails: it
  // removes that record, and nothing of the first simulator.
  for (const bool global : {false, true}) {
    SCOPED_TRACE(global);
    std::vector<std::string> arguments{"--instance", suffix};
    if (global) arguments.push_back("--global");
    SimProcess second(arguments);
    EXPECT_EQ(second.FirstLine(), "");
    EXPECT_EQ(second.Child().WaitForExit(test::kPatience), 1);
  }
  test::SystemSharedMemory objects;
  EXPECT_TRUE(MWconnRunning(objects, suffix));
  HeldView held;
  ASSERT_EQ(OpenMWconnView(objects, held.mapping, held.view, suffix), 3);
  EXPECT_EQ(first.Command("signal -99"), "SignalStrength = -99");
  EXPECT_EQ(held.Record().SignalStrength(), -99);
}

TEST(MWconnSim, HelpDescribesTheOptionsAndCommands) {
  SimProcess sim({"--help"});
  EXPECT_EQ(sim.FirstLine(), "Usage: mwconn-sim [options]");
  std::string text;
  while (auto line = sim.NextLine()) text += *line + "\n";
  EXPECT_THAT(text, HasSubstr("--instance"));
  EXPECT_THAT(text, HasSubstr("signal DBM"));
  EXPECT_EQ(sim.Child().WaitForExit(test::kPatience), 0);
}

}  // namespace
}  // namespace ostrel
