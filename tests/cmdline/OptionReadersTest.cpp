#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cmdline/OptionReaders.h"
#include "common/IoError.h"
#include "tests/common/FakeClock.h"
#include "tests/common/FakeFiles.h"
#include "tests/common/FakeProcess.h"

namespace ostrel {
namespace {

using test::FakeClock;
using test::FakeFileSystem;
using test::FakeProcess;

constexpr platform::LocalDateTime kStart{2009, 3, 31, 14, 25, 30, 123};

// The readers over a command line whose words follow the executable's path.
struct Readers {
  explicit Readers(std::vector<std::string> words,
                   std::string executable = "/opt/ostrel/bin/ostrel", std::string separators = "/")
      : process(WithExecutable(std::move(executable), std::move(words))),
        clock(kStart),
        files(std::move(separators)),
        readers(process, clock, files) {}

  static std::vector<std::string> WithExecutable(std::string executable,
                                                 std::vector<std::string> words) {
    words.insert(words.begin(), std::move(executable));
    return words;
  }

  FakeProcess process;
  FakeClock clock;
  FakeFileSystem files;
  TOptionReaders readers;
};

TEST(OptionReaders, FlagMatchingIgnoresCaseAndSurroundingBlanksOnly) {
  struct Case {
    std::string Word;
    bool Matches;
  };
  const Case cases[] = {
      {"-h", true},      {"-help", true},    {"-HELP", true},    {"-Help", true},   {"-H", true},
      {" -help ", true}, {"\t-h\r\n", true}, {"-helpme", false}, {"--help", false}, {"/h", false},
      {"help", false},   {"-he", false},     {"- h", false},     {"", false},
  };
  for (const Case& c : cases) {
    Readers r({c.Word});
    EXPECT_EQ(r.readers.ReadHelpOption(), c.Matches) << "word: \"" << c.Word << "\"";
  }
}

TEST(OptionReaders, EachReaderEchoesItsLabelAndValue) {
  // Every option given once, each flag in its short form.
  Readers r({"-a", "-g", "-h", "-i", "inst", "-l", "-w", "gps.log", "-n", "-f", "out.log", "-p",
             "7", "-q", "-r", "-b", "4800"});
  EXPECT_TRUE(r.readers.ReadAppendOption());
  EXPECT_TRUE(r.readers.ReadGPSOnlyOption());
  EXPECT_TRUE(r.readers.ReadHelpOption());
  EXPECT_EQ(r.readers.ReadInstanceOption(), "inst");
  EXPECT_TRUE(r.readers.ReadLogAlwaysOption());
  EXPECT_EQ(r.readers.ReadWriteLogOption(), "gps.log");
  EXPECT_TRUE(r.readers.ReadNetworkOption());
  EXPECT_EQ(r.readers.ReadFileOption(), "out.log");
  EXPECT_EQ(r.readers.ReadPortOption(), 7);
  EXPECT_TRUE(r.readers.ReadQuitOption());
  EXPECT_TRUE(r.readers.ReadReadOnlyOption());
  EXPECT_EQ(r.readers.ReadBaudOption(9600), 4800);
  const std::vector<std::string> expected = {
      "APPEND    = TRUE", "GPSONLY   = TRUE",    "HELP      = TRUE", "INSTANCE  = inst",
      "LOGALWAYS = TRUE", "LOGFILE   = gps.log", "NETWORK   = TRUE", "FILENAME  = out.log",
      "PORT      = 7",    "QUIT      = TRUE",    "READONLY  = TRUE", "BAUD      = 4800",
  };
  EXPECT_EQ(r.process.Lines(), expected);
}

TEST(OptionReaders, LongFormsMatchAsWell) {
  Readers r({"-APPEND", "-gpsonly", "-instance", "x", "-logalways", "-writelog", "w", "-network",
             "-file", "f", "-port", "5", "-quit", "-readonly", "-baud", "19200"});
  EXPECT_TRUE(r.readers.ReadAppendOption());
  EXPECT_TRUE(r.readers.ReadGPSOnlyOption());
  EXPECT_EQ(r.readers.ReadInstanceOption(), "x");
  EXPECT_TRUE(r.readers.ReadLogAlwaysOption());
  EXPECT_EQ(r.readers.ReadWriteLogOption(), "w");
  EXPECT_TRUE(r.readers.ReadNetworkOption());
  EXPECT_EQ(r.readers.ReadFileOption(), "f");
  EXPECT_EQ(r.readers.ReadPortOption(), 5);
  EXPECT_TRUE(r.readers.ReadQuitOption());
  EXPECT_TRUE(r.readers.ReadReadOnlyOption());
  EXPECT_EQ(r.readers.ReadBaudOption(0), 19200);
}

TEST(OptionReaders, AbsentOptionsGiveTheirDefaults) {
  Readers r({"unrelated", "-x"});
  EXPECT_FALSE(r.readers.ReadAppendOption());
  EXPECT_FALSE(r.readers.ReadQuitOption());
  EXPECT_EQ(r.readers.ReadInstanceOption(), "");
  EXPECT_EQ(r.readers.ReadWriteLogOption(), "");
  EXPECT_EQ(r.readers.ReadPortOption(), -1);
  EXPECT_EQ(r.readers.ReadBaudOption(38400), 38400);
  EXPECT_EQ(r.readers.ReadFileOption(), "/opt/ostrel/bin/logs/31032009_142530123.log");
  const std::vector<std::string> expected = {
      "APPEND    = FALSE",
      "QUIT      = FALSE",
      "INSTANCE  = ",
      "LOGFILE   = ",
      "PORT      = -1",
      "BAUD      = 38400",
      "FILENAME  = /opt/ostrel/bin/logs/31032009_142530123.log",
  };
  EXPECT_EQ(r.process.Lines(), expected);
}

TEST(OptionReaders, IntegerOptionTakesTheFirstValidOccurrence) {
  struct Case {
    std::vector<std::string> Words;
    std::int32_t Port;
  };
  const Case cases[] = {
      {{"-p", "3", "-p", "4"}, 3},
      {{"-p", "x", "-p", "4"}, 4},
      {{"-p", "x"}, -1},
      {{"-p"}, -1},
      {{"-p", "3 "}, -1},
      {{"-p", " 3"}, 3},
      {{"-p", "$1F"}, 31},
      {{"-p", "-p", "5"}, 5},  // the invalid value "-p" is itself the option
      {{"-p", "", "-port", "9"}, 9},
      {{"--port", "3"}, -1},
      {{"/p", "3"}, -1},
      {{"-port3"}, -1},
      {{"-P", "003"}, 3},
  };
  for (const Case& c : cases) {
    Readers r(c.Words);
    EXPECT_EQ(r.readers.ReadPortOption(), c.Port) << "first word: " << c.Words.front();
  }
}

TEST(OptionReaders, BaudFallsBackToTheGivenDefaultAndKeepsNegativeValues) {
  EXPECT_EQ(Readers({"-b", "fast"}).readers.ReadBaudOption(4800), 4800);
  Readers negative({"-b", "-1"});
  EXPECT_EQ(negative.readers.ReadBaudOption(4800), -1);
  EXPECT_EQ(negative.process.Lines().back(), "BAUD      = -1");
}

TEST(OptionReaders, TextValuesKeepOrDropTheirBlanks) {
  Readers r({"-i", " car 1 ", "-w", " gps.log ", "-f", "\tout.log "});
  EXPECT_EQ(r.readers.ReadInstanceOption(), " car 1 ");
  EXPECT_EQ(r.readers.ReadWriteLogOption(), "gps.log");
  EXPECT_EQ(r.readers.ReadFileOption(), "out.log");
  EXPECT_EQ(r.process.Lines().front(), "INSTANCE  =  car 1 ");
}

TEST(OptionReaders, ValueArgumentIsTakenWhateverItLooksLike) {
  Readers r({"-file", "-append"});
  EXPECT_EQ(r.readers.ReadFileOption(), "-append");
  EXPECT_TRUE(r.readers.ReadAppendOption());
}

TEST(OptionReaders, EmptyFileValueStaysEmptyButMissingValueGivesTheDefault) {
  Readers empty({"-f", ""});
  EXPECT_EQ(empty.readers.ReadFileOption(), "");
  EXPECT_EQ(empty.process.Lines(), std::vector<std::string>{"FILENAME  = "});

  Readers last({"-f"});
  EXPECT_EQ(last.readers.ReadFileOption(), "/opt/ostrel/bin/logs/31032009_142530123.log");
  Readers lastText({"-w"});
  EXPECT_EQ(lastText.readers.ReadWriteLogOption(), "");
}

TEST(OptionReaders, DefaultFileNameUsesTheSystemsSeparators) {
  Readers windows({}, "C:\\Tools\\Ostrel.exe", "\\:");
  EXPECT_EQ(windows.readers.ReadFileOption(), "C:\\Tools\\logs\\31032009_142530123.log");
  Readers drive({}, "D:Ostrel.exe", "\\:");
  EXPECT_EQ(drive.readers.ReadFileOption(), "D:logs\\31032009_142530123.log");
}

// The default log is made the instance's own before its name is shown; with
// -append (read later) nothing is made. The given -file value is found
// without an echo line, for comparing it with the GPS-log's name.
TEST(OptionReaders, DefaultFileIsCreatedBeforeItsNameIsShown) {
  Readers plain({});
  plain.files.OpenFiles = true;
  const std::string name = plain.readers.ReadFileOption();
  EXPECT_EQ(plain.files.FileNames(), (std::set<std::string, std::less<>>{name}));
  EXPECT_EQ(plain.process.Lines(), std::vector<std::string>{"FILENAME  = " + name});

  Readers appending({"-append"});
  appending.files.OpenFiles = true;
  EXPECT_EQ(appending.readers.ReadFileOption(), name);
  EXPECT_TRUE(appending.files.FileNames().empty());

  Readers given({"-f", " out.log "});
  EXPECT_EQ(given.readers.GivenFileName(), "out.log");
  EXPECT_EQ(Readers({}).readers.GivenFileName(), std::nullopt);
  EXPECT_TRUE(given.process.Lines().empty());
}

TEST(OptionReaders, FailedEchoLineRaisesTheError) {
  Readers r({"-p", "3"});
  r.process.FailAtLine = 0;
  EXPECT_THROW(r.readers.ReadPortOption(), IoError);
}

}  // namespace
}  // namespace ostrel
