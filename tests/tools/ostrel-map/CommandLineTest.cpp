/*
 * Checks ostrel-map from its arguments to its files and messages. ParseOptions turns arguments
 * into options or a single fault line; RunMap then reads the logs, writes the maps and returns the
 * exit status, 0 or 1 in these tests. The RunMapTest fixture gives each test a fresh folder with a
 * small log and catches both output streams, so messages can be compared word for word. Much of it
 * is about what a failing run must leave alone: inputs, earlier outputs and other files in the
 * folder.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "MapRun.h"
#include "Options.h"
#include "tests/common/TempFolder.h"

namespace ostrel::test {
namespace {

using namespace ostrel::map;

// Goes through argument lists in a table, then looks at the values that accepted ones yield.
TEST(OptionsTest, FaultsGiveOneLineThatNamesTheOption) {
  struct Case {
    std::vector<std::string_view> args;
    // The whole message is compared, without the program's name, which the messages of RunMap
    // carry in front.
    std::string_view error;  // empty: accepted
  };
  // An option takes the next argument as its value even if that looks like an option: in "--gap -o
  // x.kml" the value is "-o", so the fault is a bad number and not a missing value. A lone "-" is
  // an input, and "--" lets a name start with a dash. -2147483649 is one below the 32-bit minimum
  // and must still get the message about the range, not the one about the form. --help and
  // --version are accepted without a log.
  const Case cases[] = {
      {{"a.log"}, ""},
      {{"-o", "x.kml", "--output", "x.csv", "a.log", "b.log"}, ""},
      {{"--help"}, ""},
      {{"--", "-odd.log"}, ""},
      {{}, "no log given (see --help)"},
      {{"-o"}, "option -o needs a value"},
      {{"a.log", "--gap"}, "option --gap needs a value"},
      {{"a.log", "--gap", "-o", "x.kml"}, "--gap needs a whole number of seconds, 1 or more"},
      {{"a.log", "--output", "x.kml", "--output"}, "option --output needs a value"},
      {{"a.log", "--gap", "0"}, "--gap needs a whole number of seconds, 1 or more"},
      {{"a.log", "--gap", "9x"}, "--gap needs a whole number of seconds, 1 or more"},
      {{"a.log", "--thresholds", "-70,-85"},
       "--thresholds needs four whole dBm values, strictly falling, like -70,-85,-100,-110"},
      {{"a.log", "--thresholds", "40000,-85,-100,-110"},
       "--thresholds values must lie between -32768 and 32767 dBm"},
      {{"a.log", "--thresholds", "-70,-85,-100,-2147483649"},
       "--thresholds values must lie between -32768 and 32767 dBm"},
      {{"a.log", "-x"}, "unknown option -x (see --help)"},
      {{"--version"}, ""},
      {{"/data/drive.log", "-o", "/maps/m.kml"}, ""},
      {{"-", "-o", "-", "--format", "GeoJSON"}, ""},
      {{"a.log", "--format", "shp"},
       "--format takes csv, geojson, gpx, kml, svg, html, gpkg, ocid.csv or geosubmit.json"},
      {{"a.log", "--grid", "250.5", "--csv-separator", ";"}, ""},
      {{"a.log", "--grid", "0.5"}, "--grid needs a size in metres from 1 to 1000000"},
      {{"a.log", "--grid", "nan"}, "--grid needs a size in metres from 1 to 1000000"},
      {{"a.log", "--csv-separator", "."}, "--csv-separator takes \",\", \";\" or \"tab\""},
      {{"a.log", "r.csv", "--metric", "sinr", "--clock-offset", "-2.5", "--radio-tolerance", "3",
        "--technology", "nr5g"},
       ""},
      {{"a.log", "--metric", "dbm"}, "--metric takes rsrp, rsrq, sinr, rscp, ecio or rssi"},
      {{"a.log", "--radio-tolerance", "-1"},
       "--radio-tolerance needs a number of seconds, 0 or more"},
      {{"a.log", "--clock-offset", "2s"}, "--clock-offset needs a number of seconds, like -2.5"},
      {{"a.log", "--technology", "lte+nr5g"}, "--technology takes gsm, umts, lte or nr5g"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto options = ParseOptions(c.args, error);
    // Options come back exactly when there is no message, so a caller may test either one.
    EXPECT_EQ(options.has_value(), c.error.empty()) << c.error;
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  const auto options =
      ParseOptions({"-o", "m.kml", "--thresholds", "-1,-2,-3,-4", "in.log"}, error);
  // ASSERT, since the lines below dereference the options.
  ASSERT_TRUE(options);
  EXPECT_EQ(options->outputs, std::vector<std::string>{"m.kml"});
  EXPECT_EQ(options->inputs, std::vector<std::string>{"in.log"});
  // The value begins with a dash and is still taken as the thresholds, not as an unknown option.
  EXPECT_EQ(options->thresholds->lowest, (std::array<int, 4>{-1, -2, -3, -4}));
  const auto grid = ParseOptions(
      {"-", "--grid", "250", "--csv-separator", "tab", "--format", "ocid.csv", "-o", "-"}, error);
  ASSERT_TRUE(grid) << error;
  EXPECT_EQ(grid->inputs, std::vector<std::string>{"-"});
  EXPECT_EQ(grid->outputs, std::vector<std::string>{"-"});
  EXPECT_EQ(grid->gridMetres, 250.0);
  // The word stands for the character, as a real tab is awkward to type in a shell.
  EXPECT_EQ(grid->csvSeparator, '\t');
  EXPECT_EQ(grid->format, OutputFormat::OpenCellId);
  // Given twice, the last one counts.
  const auto twice = ParseOptions({"a.log", "--gap", "5", "--gap=700", "--thresholds",
                                   "-1,-2,-3,-4", "--thresholds", "-80,-88,-95,-100"},
                                  error);
  ASSERT_TRUE(twice) << error;
  // The second value is also given in the form --gap=700, which must mean the same as two
  // arguments.
  EXPECT_EQ(twice->gapSeconds, 700);
  EXPECT_EQ(twice->thresholds->lowest, (std::array<int, 4>{-80, -88, -95, -100}));
}

constexpr std::string_view kLog =
    "Ostrel(GPRS: Net)\r\n"
    "{20.08.18;09:47:37;5251.0093N;00518.8170E;-85}\r\n"
    "{20.08.18;09:47:38;5251.0084N;00518.8149E;-99}\r\n"
    "oops\r\n";

// The text, times over, in one string; zero or fewer gives an empty one.
std::string Repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// GoogleTest builds a new fixture for each test, so no files or messages carry over from one test
// to another.
class RunMapTest : public ::testing::Test {
 protected:
  // The stream is a temporary and closes at the end of the statement, so the log is complete on
  // disk before a test runs the tool on it.
  void SetUp() override {
    log_ = folder_ / "drive.log";
    std::ofstream(log_, std::ios::binary) << kLog;
  }

  // Parses and runs in one go. The arguments are views, so the strings behind them must last
  // through the call; a temporary such as folder_ / "m.csv" written in the call itself does.
  // Arguments that do not parse fail the test and give -1, which no test expects as a status.
  int Run(std::vector<std::string_view> args) {
    std::string error;
    const auto options = ParseOptions(args, error);
    EXPECT_TRUE(options) << error;
    return options ? RunMap(*options, out_, err_) : -1;
  }

  TempFolder folder_;
  std::string log_;
  // Both streams gather the text of each Run in a test. Clear one with str("") before a further
  // Run whose messages are compared whole.
  std::ostringstream out_, err_;
};

// A skipped line is a warning and not a failure: the status stays 0 and the two good records are
// still written. The warning goes to the error stream, apart from the summary.
TEST_F(RunMapTest, SummaryOnStandardOutputAndWarningsWithFileAndLine) {
  const std::string csv = folder_ / "m.csv";
  EXPECT_EQ(Run({log_, "-o", csv}), 0);
  EXPECT_EQ(err_.str(), "ostrel-map: warning: " + log_ + ":4: skipped, not a record\n");
  EXPECT_NE(out_.str().find("Records read:    2 (1 file, 1 run)\nLines skipped:   1\n"),
            std::string::npos)
      << out_.str();
  // No --thresholds was given, so the limits come from the network in the log's header, and the
  // summary says so.
  EXPECT_NE(out_.str().find("GPRS defaults"), std::string::npos) << out_.str();
  EXPECT_NE(ReadWholeFile(csv).find(",-99,fair,"), std::string::npos);
}

// An output that is also an input must be refused before it is opened, since opening it for
// writing could already empty the log.
TEST_F(RunMapTest, AnInputIsNeverWrittenOver) {
  const std::string copy = folder_ / "./drive.log";
  const std::string kml = folder_ / "drive.log.kml";
  // The same log under its plain name and with "./" in the path. Its extension .log names no
  // format, so these runs end at that earlier check, even though the first output, a .kml, is
  // fine.
  for (const std::string& output : {log_, copy}) {
    err_.str("");
    EXPECT_EQ(Run({log_, "-o", kml, "-o", output}), 1) << output;
    EXPECT_EQ(err_.str(),
              "ostrel-map: error: cannot tell the format of " + output +
                  " from its extension (.csv, .geojson, .gpx, .kml, .svg, .html, .gpkg, "
                  ".ocid.csv or .geosubmit.json)\n");
  }
  // With an extension that names a format, the check that protects inputs.
  const std::string kmlLog = folder_ / "drive.kml";
  // A log whose name ends in .kml passes the format check, so the runs below get as far as
  // comparing outputs with inputs.
  std::ofstream(kmlLog, std::ios::binary) << kLog;
  err_.str("");
  // The test makes no folder "sub", so the names agree only once "sub/.." is folded away. The
  // message gives the input's name as it was typed.
  EXPECT_EQ(Run({kmlLog, "-o", folder_ / "sub/../drive.kml"}), 1);
  EXPECT_EQ(err_.str(), "ostrel-map: error: will not write over the input " + kmlLog + "\n");
  // Another name for the same file.
  const std::string link = folder_ / "link.kml";
  std::error_code error;
  std::filesystem::create_hard_link(kmlLog, link, error);
  // Not every file system has hard links. Where none can be made this part is skipped rather than
  // failed. No folding of paths can match these two names; it takes a look at the files
  // themselves.
  if (!error) {
    err_.str("");
    EXPECT_EQ(Run({kmlLog, "-o", link}), 1);
    EXPECT_EQ(err_.str(), "ostrel-map: error: will not write over the input " + kmlLog + "\n");
  }
  // Refused runs must leave both logs byte for byte as they were and print no summary.
  EXPECT_EQ(ReadWholeFile(kmlLog), kLog);
  EXPECT_EQ(ReadWholeFile(log_), kLog);
  EXPECT_TRUE(out_.str().empty());
}

// Three faults of the file system, each ending with status 1 and a single line. The first run has
// a good log before the missing one, which must not get an output started.
TEST_F(RunMapTest, UnreadableInputsEndTheRunWithOneLine) {
  const std::string missing = folder_ / "missing.log";
  const std::string csv = folder_ / "m.csv";
  EXPECT_EQ(Run({log_, missing, "-o", csv}), 1);
  EXPECT_EQ(err_.str(), "ostrel-map: error: cannot read " + missing + ": no such file\n");
  EXPECT_TRUE(ReadWholeFile(csv).empty());  // checked before any output is made
  err_.str("");
  // A folder exists and so passes a mere test for existence; it needs a message of its own.
  EXPECT_EQ(Run({folder_.Path().string()}), 1);
  EXPECT_EQ(err_.str(),
            "ostrel-map: error: cannot read " + folder_.Path().string() + ": a folder\n");
  err_.str("");
  // Folders missing from an output's path are not created.
  EXPECT_EQ(Run({log_, "-o", folder_ / "no/such/folder/m.csv"}), 1);
  EXPECT_EQ(err_.str(),
            "ostrel-map: error: cannot write " + (folder_ / "no/such/folder/m.csv") + "\n");
}

// Outputs count as a set: if one cannot be made, the others must not replace what was there.
TEST_F(RunMapTest, AFailedRunLeavesEarlierOutputsAsTheyWere) {
  const std::string csv = folder_ / "m.csv";
  const std::string kml = folder_ / "m.kml";
  // Stands for the map of an earlier run, with a text that no CSV from this tool would have.
  std::ofstream(csv, std::ios::binary) << "earlier map\n";
  // The second output cannot be made, after the first was begun.
  EXPECT_EQ(Run({log_, "-o", csv, "-o", folder_ / "no/such/folder/m.kml"}), 1);
  EXPECT_EQ(ReadWholeFile(csv), "earlier map\n");
  // The names in the folder, sorted because a directory is listed in no particular order.
  // Comparing the full list also catches stray files that no check names.
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"drive.log", "m.csv"}));  // no temporary left
  // A successful run replaces it whole and leaves nothing else behind.
  EXPECT_EQ(Run({log_, "-o", csv, "-o", kml}), 0) << err_.str();
  EXPECT_NE(ReadWholeFile(csv).find(",-99,fair,"), std::string::npos);
  // m.csvt comes along with the CSV. It is missing from the list after the failed run, so it too
  // must wait until the run has succeeded.
  EXPECT_EQ(names(), (std::vector<std::string>{"drive.log", "m.csv", "m.csvt", "m.kml"}));
}

// The name the tool once used for its temporary, taken by a link to a file
// of someone else's: the run neither writes through it nor removes it.
TEST_F(RunMapTest, ALinkAtTheOldTemporaryNameIsLeftAlone) {
  // The file the link points to. Writing through the link would change this text.
  const std::string victim = folder_ / "victim.txt";
  std::ofstream(victim, std::ios::binary) << "keep me\n";
  std::error_code error;
  std::filesystem::create_symlink(victim, folder_ / "m.csv.part", error);
  // Making a symbolic link can be refused, for want of rights for instance. A plain file then
  // takes the name, and the checks below hold for it just as well.
  if (error) std::ofstream(folder_ / "m.csv.part", std::ios::binary) << "keep me\n";
  const std::string csv = folder_ / "m.csv";
  EXPECT_EQ(Run({log_, "-o", csv}), 0) << err_.str();
  EXPECT_NE(ReadWholeFile(csv).find(",-99,fair,"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(victim), "keep me\n");
  // Read through the link, this is the victim's text again. A tool that replaced the link with its
  // own temporary would show here or in the list of names below.
  EXPECT_EQ(ReadWholeFile(folder_ / "m.csv.part"), "keep me\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // The entry m.csv.part is still there and no other temporary was left beside it.
  EXPECT_EQ(names,
            (std::vector<std::string>{"drive.log", "m.csv", "m.csv.part", "m.csvt", "victim.txt"}));
}

// "-" reads standard input and writes standard output; the summary then
// goes to standard error, so that the file piped on stays the file.
TEST_F(RunMapTest, StandardInputAndOutput) {
  // Takes the place of standard input. The Run helper has no way to pass it, so this test calls
  // the RunMap that takes an input stream.
  std::istringstream in(std::string{kLog});
  std::string error;
  const auto options = ParseOptions({"-", "-o", "-", "--format", "geojson"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(RunMap(*options, in, out_, err_), 0) << err_.str();
  // Throws if the summary or a warning got mixed into the output, since the stream would then not
  // be one JSON document.
  const auto json = nlohmann::json::parse(out_.str());
  EXPECT_EQ(json["features"].size(), 2u);
  // Standard input has no file name, so its warnings carry "-" in that place.
  EXPECT_NE(err_.str().find("ostrel-map: warning: -:4: skipped, not a record\n"),
            std::string::npos);
  EXPECT_NE(err_.str().find("Records read:    2"), std::string::npos) << err_.str();

  err_.str("");
  // Without an extension to go by, "-" needs --format; the tool does not fall back on a default.
  EXPECT_EQ(Run({log_, "-o", "-"}), 1);
  EXPECT_EQ(err_.str(), "ostrel-map: error: give the format of standard output with --format\n");
  err_.str("");
  EXPECT_EQ(Run({log_, "-o", "-", "--format", "gpkg"}), 1);
  EXPECT_EQ(err_.str(),
            "ostrel-map: error: a GeoPackage is a database and cannot go to standard output\n");
  // --format wins over the extension.
  const std::string named = folder_ / "m.txt";
  err_.str("");
  // The extension .txt names no format, so this run succeeds through --format alone.
  EXPECT_EQ(Run({log_, "-o", named, "--format", "csv"}), 0) << err_.str();
  EXPECT_TRUE(ReadWholeFile(named).starts_with("time,latitude,"));
}

// An input without a single record is most likely the wrong one of the
// program's two logs: the run ends, naming what the file looks like, and
// no output is made.
TEST_F(RunMapTest, AnInputWithoutRecordsSaysWhatItLooksLike) {
  struct Case {
    std::string_view what, text, error;  // error empty: read, with a warning
  };
  // A header alone shows that the right kind of log was given, so that case is read with a
  // warning. An empty file and other text give no such sign and end the run.
  const Case cases[] = {
      {"GPS-log", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
       " holds NMEA sentences, not records: it looks like a GPS-log (-writelog); give the output "
       "log (-file)"},
      {"other text", "hello\n", " holds no record"},
      {"empty", "", " holds no record"},
      {"header only", "Ostrel(GPS only)\r\n", ""},
  };
  const std::string csv = folder_ / "m.csv";
  for (const Case& c : cases) {
    const std::string input = folder_ / "in.log";
    std::ofstream(input, std::ios::binary | std::ios::trunc) << c.text;
    err_.str("");
    // The good log comes first: one wrong input must end the run even when another has records.
    const int status = Run({log_, input, "-o", csv});
    const std::string last = err_.str().substr(err_.str().rfind("ostrel-map: "));
    if (c.error.empty()) {
      EXPECT_EQ(status, 0) << c.what;
      EXPECT_EQ(last, "ostrel-map: warning: " + input +
                          " holds no record, only its header line (no fix while the program ran)\n")
          << c.what;
    } else {
      EXPECT_EQ(status, 1) << c.what;
      EXPECT_EQ(last, "ostrel-map: error: " + input + std::string(c.error) + "\n") << c.what;
      EXPECT_FALSE(std::filesystem::exists(csv)) << c.what;
    }
    // Keeps the check for a missing CSV true to each case's own run, whatever the order of the
    // cases.
    std::filesystem::remove(csv);
  }
  // A long input is told by its first lines, not warned about line by line:
  // plain NMEA, the program's own GPS-log (a time stamp before each
  // sentence, a line in braces for each run), and binary data, which has a
  // line that starts like a sentence now and then.
  const std::string gpsLog =
      " holds NMEA sentences, not records: it looks like a GPS-log "
      "(-writelog); give the output log (-file)\n";
  // A fixed seed: the standard defines this generator's sequence, so the bytes are the same on
  // each run and platform.
  std::mt19937 random(28);
  std::string binary;
  for (int i = 0; i < 2000; ++i) {
    for (int j = 0; j < 100; ++j) binary += static_cast<char>(random() & 0xFF);
    // One round in ten, so 200 sentence-like lines among 200,000 random bytes. They must not be
    // enough to make the input pass for a GPS-log.
    if (i % 10 == 0) binary += "\n$GPRMC,080000,A*00\n";
  }
  // Holds std::string, as these texts are built while the test runs.
  const struct {
    std::string_view what;
    std::string text, ending;
  } longInputs[] = {
      {"NMEA", Repeat("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00*7C\r\n", 5000), gpsLog},
      {"GPS-log",
       "{31.03.2009 14:25:30}\r\n" +
           Repeat("[31.03.2009 14:25:30] $GPGSV,3,1,11,03,03,111,00*7C\r\n"
                  "[31.03.2009 14:25:31] $GPRMC,,V,,,,,,,,,,N*53\r\n",
                  2000),
       gpsLog},
      {"binary data", binary, " holds no record: it is binary data\n"},
  };
  for (const auto& c : longInputs) {
    const std::string input = folder_ / "long.log";
    std::ofstream(input, std::ios::binary | std::ios::trunc) << c.text;
    err_.str("");
    EXPECT_EQ(Run({input}), 1) << c.what;
    const std::string warnings = err_.str();
    // The inputs have thousands of lines, 5000 in the NMEA case and 4001 in the GPS-log. The limit
    // of 22 lines leaves room for some warnings and the closing error, but not for one message a
    // line.
    EXPECT_LE(std::count(warnings.begin(), warnings.end(), '\n'), 22) << c.what << warnings;
    EXPECT_TRUE(warnings.ends_with(c.ending)) << c.what << warnings.substr(warnings.size() - 200);
  }
}

// Each record is classed by the network of its own run, whatever the order
// of the files: -86 dBm is excellent for GSM (from -89) and good for UMTS
// (excellent from -85). A run appended without a header line has its file's
// last one; records before any header line have the defaults (GSM's).
TEST_F(RunMapTest, EveryRunIsClassedByItsOwnNetwork) {
  // The first record stands before the header, so it has no network when it is read; the header
  // must not be applied backwards to it.
  const std::string gprs = folder_ / "gprs.log";
  const std::string umts = folder_ / "umts.log";
  std::ofstream(gprs, std::ios::binary) << "{17.05.24;07:00:00;4800.000N;01100.000E;-86}\r\n"
                                           "Ostrel(GPRS: Net)\r\n"
                                           "{17.05.24;08:00:00;4800.000N;01100.000E;-86}\r\n";
  // The second record's clock is half an hour earlier than the first's, which starts a new run
  // without a header.
  std::ofstream(umts, std::ios::binary) << "Ostrel(UMTS: Net)\r\n"
                                           "{17.05.24;09:00:00;4800.000N;01100.000E;-86}\r\n"
                                           "{17.05.24;08:30:00;4800.000N;01100.000E;-86}\r\n";
  const std::string csv = folder_ / "m.csv";
  // Runs both logs in the given order and returns the class of each record by its time. The four
  // times differ, so no row hides another. out_ is cleared first, so it holds the summary of this
  // run alone.
  const auto classes = [&](const std::string& first, const std::string& second) {
    out_.str("");
    EXPECT_EQ(Run({first, second, "-o", csv}), 0) << err_.str();
    std::map<std::string, std::string> byTime;  // time -> class
    std::istringstream rows(ReadWholeFile(csv));
    std::string row;
    // Drops the row of column names.
    std::getline(rows, row);
    while (std::getline(rows, row)) {
      // Field n, counted from 0, found by stepping over n commas. For the last field find gives
      // npos, and substr then stops at the end of the row. Quotes are not understood, so it suits
      // fields with no quoted comma before them.
      const auto field = [&](int n) {
        std::size_t at = 0;
        for (int i = 0; i < n; ++i) at = row.find(',', at) + 1;
        return row.substr(at, row.find(',', at) - at);
      };
      byTime[field(0)] = field(4);
    }
    return byTime;
  };
  const std::map<std::string, std::string> expected = {
      {"2024-05-17T07:00:00Z", "excellent"},  // no header yet: the defaults
      {"2024-05-17T08:00:00Z", "excellent"},  // GPRS
      {"2024-05-17T09:00:00Z", "good"},       // UMTS
      {"2024-05-17T08:30:00Z", "good"},       // a run of its own, the file's UMTS header
  };
  EXPECT_EQ(classes(gprs, umts), expected);
  // Copied now, because the second call to classes clears out_.
  const std::string summary = out_.str();
  EXPECT_NE(summary.find("Network:         unknown, GPRS (Net), UMTS (Net)\n"), std::string::npos)
      << summary;
  // Two of the four records are excellent, hence 50.0 %. The row shows one limit for each kind of
  // network, as -89 alone would not explain why -86 is merely good for UMTS.
  EXPECT_NE(summary.find("  excellent  >= -89 | >= -85                    2   50.0 %\n"),
            std::string::npos)
      << summary;
  // With the UMTS log first, the record that opens gprs.log follows a UMTS run. It must still get
  // the defaults: a header counts within its own file and does not reach into the next.
  EXPECT_EQ(classes(umts, gprs), expected);
}

// Writing both would leave one file holding just the later output, so the run stops with an error
// instead.
TEST_F(RunMapTest, TheSameOutputTwiceIsRefused) {
  const std::string csv = folder_ / "m.csv";
  EXPECT_EQ(Run({log_, "-o", csv, "-o", csv}), 1);
  EXPECT_EQ(err_.str(), "ostrel-map: error: output " + csv + " is named twice\n");
}

}  // namespace
}  // namespace ostrel::test
