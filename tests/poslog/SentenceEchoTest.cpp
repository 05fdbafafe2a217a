#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "PositionLogFixture.h"
#include "common/IoError.h"
#include "platform/Platform.h"

namespace ostrel::test {
namespace {

using namespace std::string_view_literals;
using Strings = std::vector<std::string>;

constexpr char kValidRMC[] = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
constexpr char kWrongChecksumRMC[] =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00";

using GPSLogTest = PositionLogTest;

TEST_F(GPSLogTest, EveryReceivedLineIsWrittenBehindItsLocalTime) {
  handler->HandleReceive(decoder, kValidRMC);
  // Flushed at once: the bytes are in the file while it stays open.
  EXPECT_EQ(files.Contents(kGPSLogName),
            std::string("[15.12.2026 14:25:30] ") + kValidRMC + "\r\n");

  clock.Set({2026, 12, 15, 14, 25, 31, 0});
  handler->HandleReceive(decoder, "");
  handler->HandleReceive(decoder, "garbage \x01 without star");
  EXPECT_EQ(CrLfLines(files.Contents(kGPSLogName)),
            (Strings{std::string("[15.12.2026 14:25:30] ") + kValidRMC, "[15.12.2026 14:25:31] ",
                     "[15.12.2026 14:25:31] garbage \x01 without star"}));
  EXPECT_TRUE(Shown().empty());
}

TEST_F(GPSLogTest, FirstSecondAfterMidnightShowsTheDateAlone) {
  clock.Set({2026, 12, 16, 0, 0, 0, 730});
  handler->HandleReceive(decoder, kValidRMC);
  clock.Set({2026, 12, 16, 0, 0, 1, 0});
  handler->HandleReceive(decoder, kValidRMC);
  EXPECT_EQ(CrLfLines(files.Contents(kGPSLogName)),
            (Strings{std::string("[16.12.2026] ") + kValidRMC,
                     std::string("[16.12.2026 00:00:01] ") + kValidRMC}));
}

TEST_F(GPSLogTest, ChecksumEchoIsIndentedByFourBlanks) {
  handler->HandleChecksumError(decoder, kWrongChecksumRMC);
  handler->HandleChecksumError(decoder, "*");
  EXPECT_EQ(Shown(), (Strings{std::string("    ") + kWrongChecksumRMC, "    *"}));
  EXPECT_TRUE(files.Contents(kGPSLogName).empty());
}

TEST_F(GPSLogTest, NothingIsWrittenBeforeRun) {
  handler->Running = false;
  handler->HandleReceive(decoder, kValidRMC);
  handler->HandleChecksumError(decoder, kWrongChecksumRMC);
  EXPECT_TRUE(files.Contents(kGPSLogName).empty());
  EXPECT_TRUE(Shown().empty());
}

// A stop request ends the records, but lines still arriving are logged and
// echoed until the port is closed.
TEST_F(GPSLogTest, StopRequestDoesNotSilenceTheGPSLog) {
  handler->StopRequested = true;
  handler->HandleReceive(decoder, kValidRMC);
  handler->HandleChecksumError(decoder, kWrongChecksumRMC);
  EXPECT_EQ(CrLfLines(files.Contents(kGPSLogName)).size(), 1u);
  EXPECT_EQ(Shown().size(), 1u);
}

TEST_F(GPSLogTest, WithoutGPSLogTheEchoStillWorks) {
  handler->Recorder.CloseGPSLog([](std::string_view) {});
  EXPECT_NO_THROW(handler->HandleReceive(decoder, kValidRMC));
  handler->HandleChecksumError(decoder, kWrongChecksumRMC);
  EXPECT_TRUE(files.Contents(kGPSLogName).empty());
  EXPECT_EQ(Shown(), Strings{std::string("    ") + kWrongChecksumRMC});
}

// The GPS-log's failure reaches the reader, which stops; the console's ends
// the console alone (see AFailingConsoleEndsOnlyTheConsole).
TEST_F(GPSLogTest, FailedGPSLogWritesRaise) {
  files.FailWrites(kGPSLogName, true);
  EXPECT_THROW(handler->HandleReceive(decoder, kValidRMC), IoError);
  console.FailWrites = true;
  EXPECT_NO_THROW(handler->HandleChecksumError(decoder, kWrongChecksumRMC));
}

// The decoder bound to the handler the way start-up binds it.
class DecodedLinesTest : public PositionLogTest {
 protected:
  DecodedLinesTest() { Bind(); }

  void Bind() {
    decoder.AcceptBadChecksum = false;
    decoder.OnReceive.Assign(handler, &TOstrelMessageHandler::HandleReceive);
    decoder.OnRMC.Assign(handler, &TOstrelMessageHandler::HandleRMC);
    decoder.OnChecksumError.Assign(handler, &TOstrelMessageHandler::HandleChecksumError);
    decoder.CheckChecksum = true;
  }

  // A new handler (see Restart), bound to the decoder.
  void RestartBound(const Options& options) {
    Restart(options);
    Bind();
  }

  void Receive(std::string_view line) { decoder.ProcessLine(nullptr, line); }

  // "$" body "*" and the body's checksum: a line that passes the test.
  static std::string Sentence(std::string_view body) {
    unsigned char sum = 0;
    for (const char c : body) sum ^= static_cast<unsigned char>(c);
    static constexpr char kHex[] = "0123456789ABCDEF";
    return "$" + std::string(body) + "*" + kHex[sum >> 4] + kHex[sum & 0xF];
  }

  static std::string Logged(std::string_view line) {
    return std::string(kGPSLogName) + ": [15.12.2026 14:25:30] " + std::string(line) + "\r\n";
  }
};

TEST_F(DecodedLinesTest, GPSLogComesFirstThenTheRecordOrTheEcho) {
  Receive(kValidRMC);
  Shown();  // the console's writer has its own thread
  Receive(kWrongChecksumRMC);
  Shown();
  const std::string record = "{23.03.94;12:35:19;4807.038N;01131.000E;-85}";
  EXPECT_EQ(journal.Entries(),
            (Strings{Logged(kValidRMC), std::string(kLogName) + ": " + record + "\r\n",
                     "console: " + record, Logged(kWrongChecksumRMC),
                     std::string("console:     ") + kWrongChecksumRMC}));
}

TEST_F(DecodedLinesTest, LinesWithoutStarAreNeverEchoed) {
  const char* const lines[] = {
      "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W",
      "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W 6A",
      "",
      "# Name: a comment line of a capture",
      "\x01\x02\xff",
  };
  for (const char* line : lines) Receive(line);
  EXPECT_EQ(CrLfLines(files.Contents(kGPSLogName)).size(), std::size(lines));
  for (const std::string& shown : Shown()) {
    EXPECT_NE(shown.rfind("    ", 0), 0u) << "echoed: " << shown;
  }
}

// A line that fails its checksum may carry terminal control sequences: shown
// as sent, they could clear the screen, move the cursor back over a record
// and write a forged one there, hide the records to come or set the window's
// title. The console shows every control byte (C0, DEL and the 8-bit C1
// forms) as "?"; the GPS-log keeps the line byte for byte.
TEST_F(DecodedLinesTest, ControlBytesOfABadLineAreShownAsQuestionMarks) {
  struct Case {
    std::string_view Name, Received, Echo;
  };
  const Case cases[] = {
      {"clear screen and home", "$GPTXT,\x1b[2J\x1b[H{forged}*00", "$GPTXT,?[2J?[H{forged}*00"},
      {"cursor up over the last record, line erased",
       "$GPTXT,\x1b[1A\x1b[2K\r{23.03.94;12:35:19;0000.000N;00000.000E;-50}*00",
       "$GPTXT,?[1A?[2K?{23.03.94;12:35:19;0000.000N;00000.000E;-50}*00"},
      {"window title", "$GPTXT,\x1b]0;owned\x07*00", "$GPTXT,?]0;owned?*00"},
      {"concealed text from here on", "$GPTXT,\x1b[8m*00", "$GPTXT,?[8m*00"},
      {"8-bit CSI and OSC",
       "$GPTXT,\x9b"
       "2J\x9d"
       "0;t\x9c*00",
       "$GPTXT,?2J?0;t?*00"},
      {"C0 and DEL", "$GPTXT,\t\b\x11\x13\x7f*00"sv, "$GPTXT,?????*00"},
      {"NUL", "$GPTXT,a\0b*00"sv, "$GPTXT,a?b*00"},
      {"edges of C1, printable high bytes kept", "$GPTXT,\x7e\x80\x9f\xa0\xe9\xff*00",
       "$GPTXT,~??\xa0\xe9\xff*00"},
  };
  std::string gpsLog;
  for (const Case& c : cases) {
    console.Clear();
    Receive(c.Received);
    EXPECT_EQ(Shown(), Strings{"    " + std::string(c.Echo)}) << c.Name;
    gpsLog += Logged(c.Received).substr(std::string(kGPSLogName).size() + 2);
  }
  EXPECT_EQ(files.Contents(kGPSLogName), gpsLog);
}

// A field can hold the record's own separator and braces behind a valid
// checksum, and so can MWconn's texts. Each is shown as "?" inside its field,
// so a record always has the columns of its mode and never carries a signal
// or a cell that nobody measured.
TEST_F(DecodedLinesTest, SeparatorsAndBracesInsideFieldsAreMasked) {
  struct Case {
    std::string_view Name;
    Options Mode;
    std::string_view Body;  // of the RMC sentence, after "GPRMC,"
    std::string_view PLMN, LAC, CID;
    std::string_view Record;
  };
  constexpr std::string_view kForgedHemisphere =
      "123519,A,4807.038,N;01131.000E;-51;26201;4711,01131.000,E,022.4,084.4,230394,003.1,W";
  const Case cases[] = {
      {"columns in the hemisphere, -gpsonly",
       {.GPSOnly = true},
       kForgedHemisphere,
       "26201",
       "4711",
       "12345",
       "{23.03.94;12:35:19;4807.038N?01131.000E?-51?26201?4711;01131.000E}"},
      {"columns in the hemisphere",
       {},
       kForgedHemisphere,
       "26201",
       "4711",
       "12345",
       "{23.03.94;12:35:19;4807.038N?01131.000E?-51?26201?4711;01131.000E;-85}"},
      {"columns in the hemisphere, -network",
       {.Network = true},
       kForgedHemisphere,
       "26201",
       "4711",
       "12345",
       "{23.03.94;12:35:19;4807.038N?01131.000E?-51?26201?4711;01131.000E;-85;26201;4711;12345}"},
      {"a record of its own in the longitude, -gpsonly",
       {.GPSOnly = true},
       "123519,A,4807.038,N,01131.000}{01.01.99;00:00:00;0N;0,E,,,230394,,",
       "26201",
       "4711",
       "12345",
       "{23.03.94;12:35:19;4807.038N;01131.000??01.01.99?00:00:00?0N?0E}"},
      {"braces in date and time",
       {},
       "12}{19,A,4807.038,N,01131.000,E,,,23;394,,",
       "26201",
       "4711",
       "12345",
       "{23.?3.94;12:??:19;4807.038N;01131.000E;-85}"},
      {"separators in MWconn's texts, -network",
       {.Network = true},
       "123519,A,4807.038,N,01131.000,E,,,230394,,",
       "262;01",
       "4;7{1",
       "1}2;3",
       "{23.03.94;12:35:19;4807.038N;01131.000E;-85;262?01;4?7?1;1?2?3}"},
      {"separators in MWconn's texts, not shown",
       {},
       "123519,A,4807.038,N,01131.000,E,,,230394,,",
       "262;01",
       "4;7{1",
       "1}2;3",
       "{23.03.94;12:35:19;4807.038N;01131.000E;-85}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RestartBound(c.Mode);
    mwconn->SetPLMN(c.PLMN);
    mwconn->SetLAC(c.LAC);
    mwconn->SetCID(c.CID);
    Receive(Sentence("GPRMC," + std::string(c.Body)));
    ASSERT_EQ(Records(), Strings{std::string(c.Record)});
    const std::size_t columns = c.Mode.GPSOnly ? 4 : c.Mode.Network ? 8 : 5;
    EXPECT_EQ(static_cast<std::size_t>(std::count(c.Record.begin(), c.Record.end(), ';')) + 1,
              columns);
  }
}

std::vector<std::string> CaptureLines(const std::string& name) {
  std::ifstream in(std::string(OSTREL_TEST_DATA_DIR) + "/nmea-corpus/" + name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return lines;
}

// A real receiver starting without a fix and then finding one: the GPS-log
// holds every line, the console only records, one per change of position.
TEST_F(DecodedLinesTest, ReceiverCaptureEndToEnd) {
  const Strings lines = CaptureLines("rx210.log");
  ASSERT_GT(lines.size(), 100u);
  Use({.GPSOnly = true});
  for (const std::string& line : lines) Receive(line);

  const Strings logged = CrLfLines(files.Contents(kGPSLogName));
  ASSERT_EQ(logged.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(logged[i], "[15.12.2026 14:25:30] " + lines[i]);
  }
  const Strings records = Records();
  ASSERT_FALSE(records.empty());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].rfind("{03.04.16;18:", 0), 0u) << records[i];
    if (i > 0) {
      EXPECT_NE(records[i].substr(19), records[i - 1].substr(19));
    }
  }
}

// The real file system: both logs end their lines with CR LF and hold each
// line on disk as soon as it is written.
class RealFilesTest : public ::testing::Test {
 protected:
  RealFilesTest() {
    std::random_device random;
    folder = std::filesystem::temp_directory_path() /
             ("ostrel-poslog-" + std::to_string(random()) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
  }
  ~RealFilesTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string PathOf(const char* name) const { return (folder / name).string(); }

  static std::string BytesOf(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder;
};

TEST_F(RealFilesTest, LogsAreCrLfTextOnDiskAfterEveryLine) {
  platform::FileSystem& files = platform::Native().files;
  FakeProcess console;
  FakeClock clock;
  TGPSdata decoder;
  IdleHandler idle(console, clock, files);
  TOstrelMessageHandler* const handler = &idle.handler;
  handler->Recorder.CreateRecordLock();
  handler->GPSOnly = true;
  handler->Recorder.OpenOutputLog(files, PathOf("positions.log"), false);
  handler->Recorder.OpenGPSLog(files, PathOf("gps.log"));
  handler->Running = true;

  handler->HandleReceive(decoder, kValidRMC);
  handler->HandleRMC(decoder, "GP", ExampleSentence());
  EXPECT_EQ(BytesOf(PathOf("gps.log")), std::string("[15.12.2026 14:25:30] ") + kValidRMC + "\r\n");
  EXPECT_EQ(BytesOf(PathOf("positions.log")), "{23.03.94;12:35:19;4807.038N;01131.000E}\r\n");

  TRMCdata moved = ExampleSentence();
  moved.Latitude = "4807.040";
  handler->HandleRMC(decoder, "GP", moved);
  EXPECT_EQ(BytesOf(PathOf("positions.log")),
            "{23.03.94;12:35:19;4807.038N;01131.000E}\r\n"
            "{23.03.94;12:35:19;4807.040N;01131.000E}\r\n");
  const auto report = [](std::string_view what) { ADD_FAILURE() << what; };
  handler->Recorder.CloseOutputLog(report);
  handler->Recorder.CloseGPSLog(report);
}

}  // namespace
}  // namespace ostrel::test
