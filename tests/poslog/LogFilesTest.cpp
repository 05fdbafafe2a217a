// What reaches the two logs and the console when the disk fills up, when an
// earlier run left a log torn, and when a field holds a line break: every
// line written is whole, and every record is one line.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PositionLogFixture.h"
#include "common/IoError.h"
#include "platform/Platform.h"
#include "tests/common/TempFolder.h"

#ifndef _WIN32
#include "tests/common/SmallTmpfs.h"
#endif

namespace ostrel::test {
namespace {

using namespace std::string_view_literals;
using Strings = std::vector<std::string>;

constexpr char kValidRMC[] = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
constexpr char kRecord[] = "{23.03.94;12:35:19;4807.038N;01131.000E}";
constexpr char kStamp[] = "15.12.2026 14:25:30";

// A handler with both logs on the real file system, in
// -gpsonly -logalways mode, so that every sentence delivered writes.
class RealLogs {
 public:
  RealLogs(std::string logName, std::string gpsLogName)
      : logName_(std::move(logName)), gpsLogName_(std::move(gpsLogName)) {
    handler.Recorder.CreateRecordLock();
    handler.GPSOnly = true;
    handler.LogAlways = true;
  }
  // As start-up opens them: the output log created or appended to, the
  // GPS-log created or appended to after an empty line, with its stamp line.
  void Open(bool append) {
    handler.Recorder.OpenOutputLog(files, logName_, append);
    handler.Recorder.OpenGPSLog(files, gpsLogName_);
    handler.Recorder.WriteGPSLogRunStamp();
  }
  void Start() { handler.Running = true; }

  platform::FileSystem& files = platform::Native().files;
  FakeProcess console;
  FakeClock clock;
  TGPSdata decoder;
  IdleHandler idle{console, clock, files};
  TOstrelMessageHandler& handler = idle.handler;

 private:
  std::string logName_;
  std::string gpsLogName_;
};

#ifndef _WIN32
// The file holds whole lines only, each one of the expected ones.
void ExpectWholeLines(const std::string& path, const std::vector<std::string>& allowed) {
  const std::string bytes = test::ReadWholeFile(path);
  ASSERT_TRUE(bytes.empty() || bytes.ends_with("\r\n"))
      << path << " ends in: " << bytes.substr(bytes.size() > 60 ? bytes.size() - 60 : 0);
  for (const std::string& line : CrLfLines(bytes)) {
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), line), allowed.end()) << line;
  }
}

// A real disk that fills up: writes go on to both logs until each has failed.
// Every failure still reaches the caller, and both files end in whole lines,
// although the last write to each went in only part way.
TEST(FullDiskTest, BothLogsEndInWholeLines) {
  test::SmallTmpfs disk(16384);
  OSTREL_SKIP_UNLESS_MOUNTED(disk);
  RealLogs logs(disk / "positions.log", disk / "gps.log");
  logs.Open(false);
  logs.Start();

  bool logFailed = false;
  bool gpsLogFailed = false;
  for (int i = 0; i < 5000 && !(logFailed && gpsLogFailed); ++i) {
    try {
      logs.handler.HandleReceive(logs.decoder, kValidRMC);
    } catch (const IoError&) {
      gpsLogFailed = true;
    }
    try {
      logs.handler.HandleRMC(logs.decoder, "GP", ExampleSentence());
    } catch (const IoError&) {
      logFailed = true;
    }
  }
  ASSERT_TRUE(logFailed && gpsLogFailed) << "the disk never filled up";
  ExpectWholeLines(disk / "positions.log", {kRecord});
  ExpectWholeLines(disk / "gps.log",
                   {"{" + std::string(kStamp) + "}", "[" + std::string(kStamp) + "] " + kValidRMC});
}
#endif

// An earlier run left both logs with half a line at their end; appending
// starts each new line on a line of its own.
TEST(TornLogTest, AppendingStartsOnALineOfItsOwn) {
  test::TempFolder temp;
  const std::string logName = temp / "positions.log";
  const std::string gpsLogName = temp / "gps.log";
  const std::string oldLog = "Ostrel(GPS only)\r\n{23.03.94;12:35:19;48";
  const std::string oldGPSLog = "{" + std::string(kStamp) + "}\r\n[" + kStamp + "] $GPRMC,1235";
  std::ofstream(logName, std::ios::binary) << oldLog;
  std::ofstream(gpsLogName, std::ios::binary) << oldGPSLog;
  {
    RealLogs logs(logName, gpsLogName);
    // As start-up opens them for -append and an existing GPS-log.
    logs.Open(true);
    logs.Start();
    logs.handler.HandleReceive(logs.decoder, kValidRMC);
    logs.handler.HandleRMC(logs.decoder, "GP", ExampleSentence());
  }
  EXPECT_EQ(test::ReadWholeFile(logName), oldLog + "\r\n" + kRecord + "\r\n");
  EXPECT_EQ(test::ReadWholeFile(gpsLogName),
            oldGPSLog + "\r\n\r\n{" + kStamp + "}\r\n[" + kStamp + "] " + kValidRMC + "\r\n");
}

// A sentence with a valid checksum can carry any byte but CR LF in a field,
// and MWconn's texts any byte at all. Each record stays one line, its
// control characters shown as "?".
TEST_F(PositionLogTest, ControlCharactersInFieldsNeverSplitARecord) {
  struct Case {
    std::string_view Name;
    void (*Change)(TRMCdata&, FakeMWconnView&);
    std::string_view Expected;
  };
  const Case cases[] = {
      {"LF in the latitude",
       [](TRMCdata& r, FakeMWconnView&) { r.Latitude = "4807.038\n{01.01.99;00:00:00;0N;0E;-50"; },
       "{23.03.94;12:35:19;4807.038??01.01.99?00:00:00?0N?0E?-50N;01131.000E;-85;26201;4711;"
       "12345}"},
      {"CR in the hemisphere", [](TRMCdata& r, FakeMWconnView&) { r.NorthSouth = "N\r"; },
       "{23.03.94;12:35:19;4807.038N?;01131.000E;-85;26201;4711;12345}"},
      {"NUL in the longitude", [](TRMCdata& r, FakeMWconnView&) { r.Longitude = "01131\0.000"sv; },
       "{23.03.94;12:35:19;4807.038N;01131?.000E;-85;26201;4711;12345}"},
      {"TAB in the east-west letter", [](TRMCdata& r, FakeMWconnView&) { r.EastWest = "\tE"; },
       "{23.03.94;12:35:19;4807.038N;01131.000?E;-85;26201;4711;12345}"},
      {"ESC in the date", [](TRMCdata& r, FakeMWconnView&) { r.Date = "23\x1b[2J"; },
       "{23.?[.2J;12:35:19;4807.038N;01131.000E;-85;26201;4711;12345}"},
      {"LF in the time", [](TRMCdata& r, FakeMWconnView&) { r.UTCTime = "12\n3519"; },
       "{23.03.94;12:?3:51;4807.038N;01131.000E;-85;26201;4711;12345}"},
      {"CR LF in MWconn's PLMN", [](TRMCdata&, FakeMWconnView& m) { m.SetPLMN("262\r\n01"); },
       "{23.03.94;12:35:19;4807.038N;01131.000E;-85;262??01;4711;12345}"},
      {"TAB in MWconn's LAC", [](TRMCdata&, FakeMWconnView& m) { m.SetLAC("47\t11"); },
       "{23.03.94;12:35:19;4807.038N;01131.000E;-85;26201;47?11;12345}"},
      {"ESC and LF in MWconn's CID", [](TRMCdata&, FakeMWconnView& m) { m.SetCID("1\x1b[\n5"); },
       "{23.03.94;12:35:19;4807.038N;01131.000E;-85;26201;4711;1?[?5}"},
  };
  for (const Case& c : cases) {
    Restart({.Network = true});
    TRMCdata sentence = ExampleSentence();
    c.Change(sentence, *mwconn);
    Deliver(sentence);
    EXPECT_EQ(files.Contents(kLogName), std::string(c.Expected) + "\r\n") << c.Name;
    EXPECT_EQ(Shown(), Strings{std::string(c.Expected)}) << c.Name;
  }
}

// A line that failed its checksum can hold a lone CR or LF (only CR LF ends a
// line). The GPS-log keeps the line as it came; the console echo, which
// stands between the records, shows them as "?", as every other control byte.
TEST_F(PositionLogTest, LineBreaksInsideABadLineDoNotBreakItsEcho) {
  struct Case {
    std::string_view Received;
    std::string_view Echo;
  };
  const Case cases[] = {
      {"$GPTXT,1\n{23.03.94;12:35:19;0000.000N;00000.000E;-50}*00",
       "    $GPTXT,1?{23.03.94;12:35:19;0000.000N;00000.000E;-50}*00"},
      {"$GPTXT,1\r{forged}*00", "    $GPTXT,1?{forged}*00"},
      {"$GPTXT,\t\x1b\x11\x13\0*00"sv, "    $GPTXT,?????*00"sv},
  };
  std::string gpsLog;
  for (const Case& c : cases) {
    console.Clear();
    handler->HandleReceive(decoder, c.Received);
    handler->HandleChecksumError(decoder, c.Received);
    EXPECT_EQ(Shown(), Strings{std::string(c.Echo)});
    gpsLog += "[" + std::string(kStamp) + "] " + std::string(c.Received) + "\r\n";
  }
  EXPECT_EQ(files.Contents(kGPSLogName), gpsLog);
}

}  // namespace
}  // namespace ostrel::test
