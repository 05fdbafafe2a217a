#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <istream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "Coordinates.h"
#include "DateTime.h"
#include "LogReader.h"
#include "SafeText.h"

namespace ostrel::test {
namespace {

using namespace ostrel::map;

TEST(RecordDateTimeTest, TwoDigitYearsAndCalendarChecks) {
  struct Case {
    std::string_view date, time;
    std::optional<std::string_view> iso;
  };
  const Case cases[] = {
      {"23.03.94", "12:35:19", "1994-03-23T12:35:19Z"},
      {"01.01.80", "00:00:00", "1980-01-01T00:00:00Z"},  // 80 is the first 19xx year
      {"31.12.79", "23:59:59", "2079-12-31T23:59:59Z"},  // 79 is the last 20xx year
      {"20.08.18", "09:47:37", "2018-08-20T09:47:37Z"},
      {"29.02.00", "10:00:00", "2000-02-29T10:00:00Z"},  // 2000 is a leap year
      {"29.02.99", "10:00:00", std::nullopt},
      {"31.04.18", "10:00:00", std::nullopt},
      {"00.01.18", "10:00:00", std::nullopt},
      {"10.13.18", "10:00:00", std::nullopt},
      {"10.01.18", "24:00:00", std::nullopt},
      {"10.01.18", "10:60:00", std::nullopt},
      {"..", "00:03:46", std::nullopt},  // what an empty date field becomes in the log
      {"23.03.", "12:35:19", std::nullopt},
      {"23.03.94", "::", std::nullopt},
      {"2a.03.94", "12:35:19", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto time = ParseRecordDateTime(c.date, c.time);
    ASSERT_EQ(time.has_value(), c.iso.has_value()) << c.date << ' ' << c.time;
    if (time) {
      EXPECT_EQ(IsoText(*time), *c.iso);
    }
  }
}

TEST(RecordDateTimeTest, SecondsCountFrom1970) {
  EXPECT_EQ(SecondsSinceEpoch(*ParseRecordDateTime("01.01.80", "00:00:00")), 315532800);
  EXPECT_EQ(SecondsSinceEpoch(*ParseRecordDateTime("23.03.94", "12:35:19")), 764426119);
  EXPECT_EQ(SecondsSinceEpoch(*ParseRecordDateTime("01.03.00", "00:00:00")) -
                SecondsSinceEpoch(*ParseRecordDateTime("28.02.00", "00:00:00")),
            2 * 86400);
}

TEST(CoordinatesTest, DegreesAndMinutesBecomeDecimalDegrees) {
  struct Case {
    std::string_view text;
    bool latitude;
    std::optional<double> degrees;
  };
  const Case cases[] = {
      {"4807.038N", true, 48.1173},
      {"4807.038S", true, -48.1173},
      {"01131.000E", false, 11.0 + 31.0 / 60},
      {"07726.4523W", false, -(77.0 + 26.4523 / 60)},
      {"0000.000N", true, 0.0},
      {"9000.000N", true, 90.0},
      {"18000.0000W", false, -180.0},
      {"4807N", true, 48.0 + 7.0 / 60},  // no fraction
      {"807.5N", true, 8.0 + 7.5 / 60},  // leading zero of the degrees dropped
      {"9000.001N", true, std::nullopt},
      {"4860.000N", true, std::nullopt},  // minutes run to 59.999...
      {"4807.038E", true, std::nullopt},  // the other axis's letter
      {"4807.038", true, std::nullopt},
      {"4807.N", true, std::nullopt},
      {"48O7.038N", true, std::nullopt},
      {"N", true, std::nullopt},
      {"", true, std::nullopt},
      {"148070.000E", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto value = c.latitude ? ParseLatitude(c.text) : ParseLongitude(c.text);
    ASSERT_EQ(value.has_value(), c.degrees.has_value()) << c.text;
    if (value) {
      EXPECT_NEAR(*value, *c.degrees, 1e-12) << c.text;
    }
  }
  EXPECT_FALSE(std::signbit(*ParseLatitude("0000.000S")));
}

TEST(HeaderLineTest, NamesTheNetworkType) {
  struct Case {
    std::string_view line;
    std::optional<NetworkType> network;
    std::string_view name;
  };
  const Case cases[] = {
      {"Ostrel(GPS only)", NetworkType::GpsOnly, ""},
      {"Ostrel(UMTS: Corpus Net)", NetworkType::Umts, "Corpus Net"},
      {"Ostrel(GPRS: D1: roaming)", NetworkType::Gprs, "D1: roaming"},
      {"Ostrel(unknown: )", NetworkType::Unknown, ""},
      {"Ostrel(UMTS: Net", std::nullopt, ""},
      {"{Ostrel(GPS only)}", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto header = LogReader::ParseHeader(c.line);
    ASSERT_EQ(header.has_value(), c.network.has_value()) << c.line;
    if (!header) continue;
    EXPECT_EQ(header->network, *c.network) << c.line;
    EXPECT_EQ(header->networkName, c.name) << c.line;
  }
}

struct ReadResult {
  std::vector<LogRecord> records;
  std::vector<std::string> warnings;
  LogHeader header;
};

ReadResult ReadAll(std::string_view text) {
  std::istringstream in{std::string(text)};
  ReadResult result;
  LogReader reader(in, "drive.log", [&](std::string_view w) { result.warnings.emplace_back(w); });
  while (auto record = reader.Next()) result.records.push_back(*record);
  result.header = reader.Header();
  return result;
}

TEST(LogReaderTest, ReadsTheThreeLayoutsWithEitherLineEnd) {
  const auto result = ReadAll(
      "Ostrel(UMTS: Demo Net)\r\n"
      "{23.03.94;12:35:19;4807.038N;01131.000E;-85;26201;4711;12345}\r\n"
      "{23.03.94;12:35:20;4807.038N;01131.000E;-87}\n"
      "{23.03.94;12:35:21;4807.038S;01131.000W}");  // no line end at all
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(result.header.network, NetworkType::Umts);
  EXPECT_EQ(result.header.networkName, "Demo Net");
  ASSERT_EQ(result.records.size(), 3u);
  const LogRecord& full = result.records[0];
  EXPECT_EQ(full.line, 2u);
  EXPECT_EQ(full.columns, 8);
  EXPECT_EQ(IsoText(*full.time), "1994-03-23T12:35:19Z");
  EXPECT_NEAR(full.latitude, 48.1173, 1e-12);
  EXPECT_NEAR(full.longitude, 11.516666666666667, 1e-12);
  EXPECT_EQ(full.signalDbm, -85);
  EXPECT_EQ(full.plmn, "26201");
  EXPECT_EQ(full.lac, "4711");
  EXPECT_EQ(full.cid, "12345");
  EXPECT_EQ(result.records[1].columns, 5);
  EXPECT_EQ(result.records[1].signalDbm, -87);
  EXPECT_TRUE(result.records[1].plmn.empty());
  EXPECT_EQ(result.records[2].columns, 4);
  EXPECT_FALSE(result.records[2].signalDbm);
  EXPECT_LT(result.records[2].latitude, 0);
  EXPECT_LT(result.records[2].longitude, 0);
}

TEST(LogReaderTest, LinesThatAreNotRecordsAreNamedAndSkipped) {
  const auto result = ReadAll(
      "{20.08.18;09:47:37;5251.0093N;00518.8170E;-85}\r\n"
      "\r\n"
      "garbage\r\n"
      "{20.08;09:47:38;5251.0084N;00518.8149E;-85}\r\n"
      "{20.08.18;09:47:38;5251.0084N;00518.8149E;-85;26201}\r\n"
      "{20.08.18;09:47:38;5251.0084N;00518.8149E;strong}\r\n"
      "{20.08.18;09:47:38;5251.0084N;00518.8149E;-40000}\r\n"
      "{20.08.18;09:47:38;9951.0084N;00518.8149E;-85}\r\n"  // 99 degrees north
      "{20.08.18;09:47:38;;00518.8149E;-85}\r\n"            // half a position
      "20.08.18;09:47:38;5251.0084N;00518.8149E;-85\r\n"
      "{20.08.18;09:47:39;5251.0073N;00518.8130E;-85}\r\n");
  ASSERT_EQ(result.records.size(), 2u);
  EXPECT_EQ(result.records[1].line, 11u);
  const std::vector<std::string> expected = {
      "drive.log:2: skipped, not a record",
      "drive.log:3: skipped, not a record",
      "drive.log:4: skipped, a record without a usable date and time",
      "drive.log:5: skipped, a record of 6 columns (4, 5 or 8 expected)",
      "drive.log:6: skipped, a record whose signal strength is not a number",
      "drive.log:7: skipped, a record whose signal strength is not a number",
      "drive.log:8: skipped, a record without a usable position",
      "drive.log:9: skipped, a record without a usable position",
      "drive.log:10: skipped, not a record",
  };
  EXPECT_EQ(result.warnings, expected);
}

TEST(LogReaderTest, RunsBeginAtHeadersLayoutChangesAndStepsBackInTime) {
  const auto result = ReadAll(
      "{20.08.18;09:47:37;5251.0093N;00518.8170E;-85}\n"    // 1: the file's first
      "{20.08.18;09:47:38;5251.0084N;00518.8149E;-85}\n"    //    same run
      "Ostrel(GPS only)\n"                                  //
      "{20.08.18;10:00:00;5251.0084N;00518.8149E}\n"        // 2: after a header
      "{20.08.18;10:00:05;5251.0084N;00518.8149E;-90}\n"    // 3: appended, new layout
      "{20.08.18;09:00:00;5251.0084N;00518.8149E;-90}\n"    // 4: appended, earlier
      "{20.08.18;09:00:00;5251.0084N;00518.8150E;-90}\n");  //    same second: same run
  std::vector<bool> starts;
  for (const LogRecord& r : result.records) starts.push_back(r.startsRun);
  EXPECT_EQ(starts, (std::vector<bool>{true, false, true, true, true, false}));
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(result.header.network, NetworkType::GpsOnly);
}

// A field that carried the separator makes a line of a column count that no
// layout has. A line of another layout than the header line above it is
// still a record: -append writes no header line, so a -gpsonly run appended
// to a log with a network (or the reverse) looks just like that.
TEST(LogReaderTest, ColumnCountsMustFitALayout) {
  struct Case {
    std::string_view header;  // before the line; empty: none
    std::string_view line;
    std::string_view warning;  // empty: read as a record
  };
  const Case cases[] = {
      {"", "{23.03.94;12:35:19;4807.038N;01131.000E}", ""},
      {"", "{23.03.94;12:35:19;4807.038N;01131.000E;-51}", ""},
      {"", "{23.03.94;12:35:19;4807.038N;01131.000E;-51;26201;4711;12345}", ""},
      {"", "{23.03.94;12:35:19;4807.038N;01131.000E;-51;26201;4711}",
       "a record of 7 columns (4, 5 or 8 expected)"},
      {"", "{23.03.94;12:35:19;4807.038N;01131.000E;-51;26201;4711;1;2}",
       "a record of 9 columns (4, 5 or 8 expected)"},
      {"Ostrel(UMTS: Net)", "{23.03.94;12:35:19;4807.038N;01131.000E;-51;26201;47;11;1;2}",
       "a record of 10 columns (4, 5 or 8 expected)"},
      {"", "{23.03.94;12:35:19;4807.038N;01131.000E;-51;26201;4711;1;2;3;4}",
       "a record of 11 columns (4, 5 or 8 expected)"},
      {"", "{;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;}",
       "a record of 50 columns (4, 5 or 8 expected)"},
      {"Ostrel(GPS only)", "{23.03.94;12:35:19;4807.038N;01131.000E}", ""},
      {"Ostrel(GPS only)", "{23.03.94;12:35:19;4807.038N;01131.000E;-51}", ""},
      {"Ostrel(GPS only)", "{23.03.94;12:35:19;4807.038N;01131.000E;-51;26201;4711;12345}", ""},
      {"Ostrel(UMTS: Net)", "{23.03.94;12:35:19;4807.038N;01131.000E;-51}", ""},
      {"Ostrel(GPRS: Net)", "{23.03.94;12:35:19;4807.038N;01131.000E;-51;26201;4711;12345}", ""},
      {"Ostrel(unknown: )", "{23.03.94;12:35:19;4807.038N;01131.000E;-51}", ""},
      {"Ostrel(UMTS: Net)", "{23.03.94;12:35:19;4807.038N;01131.000E}", ""},
  };
  for (const Case& c : cases) {
    std::string text;
    if (!c.header.empty()) text = std::string(c.header) + "\r\n";
    text += std::string(c.line) + "\r\n";
    const auto result = ReadAll(text);
    const std::size_t line = c.header.empty() ? 1 : 2;
    if (c.warning.empty()) {
      EXPECT_EQ(result.records.size(), 1u) << c.header << ' ' << c.line;
      EXPECT_TRUE(result.warnings.empty()) << c.header << ' ' << c.line;
    } else {
      EXPECT_TRUE(result.records.empty()) << c.header << ' ' << c.line;
      EXPECT_EQ(result.warnings, std::vector<std::string>{"drive.log:" + std::to_string(line) +
                                                          ": skipped, " + std::string(c.warning)})
          << c.header << ' ' << c.line;
    }
  }
}

// An input that yields `size` NUL bytes, then `tail`, made up as it is read,
// and that says how much the reader holds each time it asks for more.
class GeneratedInput final : public std::streambuf {
 public:
  GeneratedInput(std::size_t size, std::string tail, std::function<void()> onRead)
      : left_(size), tail_(std::move(tail)), onRead_(std::move(onRead)), zeros_(4096, '\0') {}

 protected:
  int_type underflow() override {
    onRead_();
    if (left_ > 0) {
      const std::size_t n = std::min(left_, zeros_.size());
      left_ -= n;
      setg(zeros_.data(), zeros_.data(), zeros_.data() + n);
    } else if (!tailGiven_) {
      tailGiven_ = true;
      setg(tail_.data(), tail_.data(), tail_.data() + tail_.size());
    }
    return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
  }

 private:
  std::size_t left_;
  std::string tail_;
  std::function<void()> onRead_;
  std::string zeros_;
  bool tailGiven_ = false;
};

TEST(LogReaderTest, LinesOver64KiBAreSkippedWithoutBeingHeld) {
  constexpr std::size_t kLimit = LogReader::kMaxLineLength;
  const std::string head = "{23.03.94;12:35:19;4807.038N;01131.000E;-51;26201;4711;";
  const auto record = [&](std::size_t length) {  // a record of `length` bytes, CID padded
    return head + std::string(length - head.size() - 1, '7') + "}";
  };
  const std::string next = "{23.03.94;12:35:20;4807.038N;01131.000E;-52}";
  const std::string warning = "drive.log:1: skipped, a line longer than 64 KiB";
  struct Case {
    std::string text;
    std::vector<std::size_t> lines;  // of the records read
    bool warned;
  };
  const Case cases[] = {
      {record(kLimit) + "\r\n" + next + "\r\n", {1, 2}, false},
      {record(kLimit) + "\n" + next, {1, 2}, false},
      {record(kLimit + 1) + "\r\n" + next + "\r\n", {2}, true},
      {record(kLimit + 1), {}, true},  // at the end, without a line end
      {record(10 * kLimit) + "\n" + next + "\n", {2}, true},
  };
  for (const Case& c : cases) {
    const auto result = ReadAll(c.text);
    std::vector<std::size_t> lines;
    for (const LogRecord& r : result.records) lines.push_back(r.line);
    EXPECT_EQ(lines, c.lines) << c.text.size();
    EXPECT_EQ(result.warnings,
              c.warned ? std::vector<std::string>{warning} : std::vector<std::string>{})
        << c.text.size();
  }

  // /dev/zero: NULs without a line end. The reader holds no more than the
  // bound at any time, however much it reads, and reads the line after it.
  std::size_t mostHeld = 0;
  const LogReader* watched = nullptr;
  GeneratedInput zeros(64 * 1024 * 1024, "\n" + next + "\n",
                       [&] { mostHeld = std::max(mostHeld, watched ? watched->HeldBytes() : 0); });
  std::istream in(&zeros);
  std::vector<std::string> warnings;
  LogReader reader(in, "zero", [&](std::string_view w) { warnings.emplace_back(w); });
  watched = &reader;
  const auto only = reader.Next();
  ASSERT_TRUE(only);
  EXPECT_EQ(only->line, 2u);
  EXPECT_FALSE(reader.Next());
  EXPECT_EQ(warnings, std::vector<std::string>{"zero:1: skipped, a line longer than 64 KiB"});
  EXPECT_GT(mostHeld, 0u);
  EXPECT_LE(mostHeld, 4 * kLimit);  // against 64 MiB read
}

// The first line is looked at before the records are read, on an input that
// can be read only once (a pipe): nothing of it is lost.
TEST(LogReaderTest, TheFirstLineLookedAtIsReadOnce) {
  std::string text = "Ostrel(UMTS: Net)\r\n";
  for (int i = 0; i < 1000; ++i) {
    text += "{23.03.94;12:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 50) +
            ";4807.038N;01131.000E;-51}\r\n";
  }
  std::istringstream in(text);
  LogReader reader(in, "pipe", nullptr);
  const auto header = reader.FirstLineHeader();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->network, NetworkType::Umts);
  EXPECT_TRUE(reader.FirstLineHeader());  // asking again reads nothing more
  std::size_t records = 0;
  while (auto record = reader.Next()) {
    EXPECT_EQ(record->line, records + 2);
    ++records;
  }
  EXPECT_EQ(records, 1000u);
  EXPECT_EQ(reader.SkippedLines(), 0u);
  EXPECT_EQ(reader.Header().networkName, "Net");

  std::istringstream plain("{23.03.94;12:35:19;4807.038N;01131.000E}\n");
  LogReader first(plain, "plain", nullptr);
  EXPECT_FALSE(first.FirstLineHeader());
  EXPECT_TRUE(first.Next());
}

TEST(SafeTextTest, KeepsUtf8ReadsOtherBytesAsLatin1AndDropsControls) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"26201", "26201"},
      {"<&\"'>]]>", "<&\"'>]]>"},            // markup is the writers' business
      {"M\xC3\xBCnchen", "M\xC3\xBCnchen"},  // UTF-8 stays
      {"M\xFCnchen", "M\xC3\xBCnchen"},      // Latin-1 becomes UTF-8
      {"a\tb", "a\tb"},                      //
      {std::string_view("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},                                             // NUL
      {"\x1B[31m", "\xEF\xBF\xBD[31m"},                  // a terminal's escape
      {"\x7F\x85", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // DEL, C1 control as Latin-1
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                  // overlong UTF-8 is not UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xEF\xBF\xBD"},  // a surrogate is not either
      {"\xF0\x9F\x93\xA1", "\xF0\x9F\x93\xA1"},          // outside the BMP
      // The bidirectional controls U+202E, U+2067, U+200F and U+061C.
      {"a\xE2\x80\xAE"
       "b\xE2\x81\xA7\xE2\x80\x8F\xD8\x9C",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x80\xAD\xE2\x80\xAF", "\xEF\xBF\xBD\xE2\x80\xAF"},  // U+202F is no control
  };
  for (const Case& c : cases) EXPECT_EQ(SafeText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ostrel::test
