#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Grid.h"
#include "MapRun.h"
#include "Options.h"
#include "RadioClasses.h"
#include "RadioJoin.h"
#include "tests/common/TempFolder.h"

namespace ostrel::test {
namespace {

using namespace ostrel::map;
using radiolog::Level;
using radiolog::RadioLine;
using radiolog::Technology;

// 2024-05-17T08:00:00Z, the first record's time in the fixtures below.
constexpr std::int64_t kStart = 1715932800;

RadioLine Line(std::int64_t ms, Technology technology, std::vector<std::pair<Level, double>> levels,
               std::uint64_t cell = 1001) {
  RadioLine line;
  line.timeMs = ms;
  line.technology = technology;
  line.mcc = "262";
  line.mnc = "01";
  line.cellId = cell;
  for (const auto& [level, value] : levels) line[level] = value;
  return line;
}

LogRecord Record(std::int64_t seconds, double latitude = 48.0, std::optional<int> dbm = -90) {
  LogRecord record;
  record.columns = 5;
  record.seconds = seconds;
  record.time = UtcTime{};
  record.latitude = latitude;
  record.longitude = 11.0;
  record.signalDbm = dbm;
  return record;
}

TEST(RadioClassesTest, EachTechnologyIsClassedByItsOwnMetricAndBoundaries) {
  struct Case {
    std::optional<Metric> metric;
    RadioLine line;
    std::optional<double> value;
    SignalClass expected;
    bool fallback;
  };
  const Case cases[] = {
      // Without --metric, each technology's main level.
      {std::nullopt, Line(0, Technology::Lte, {{Level::LteRsrp, -105}}), -105, SignalClass::Fair,
       false},
      {std::nullopt, Line(0, Technology::Lte, {{Level::LteRsrp, -116}}), -116, SignalClass::Dead,
       false},
      {std::nullopt, Line(0, Technology::Nr5g, {{Level::Nr5gRsrp, -80}}), -80, SignalClass::Good,
       false},
      {std::nullopt, Line(0, Technology::Umts, {{Level::UmtsRscp, -85}}), -85,
       SignalClass::Excellent, false},
      // GSM's -105 is poor (dead below -107), where the LTE figures call it fair.
      {std::nullopt, Line(0, Technology::Gsm, {{Level::GsmRssi, -105}}), -105, SignalClass::Poor,
       false},
      // The chosen metric, in dB, with fractions.
      {Metric::Rsrq, Line(0, Technology::Lte, {{Level::LteRsrp, -80}, {Level::LteRsrq, -17.5}}),
       -17.5, SignalClass::Poor, false},
      {Metric::Sinr, Line(0, Technology::Lte, {{Level::LteSnr, 13}}), 13, SignalClass::Excellent,
       false},
      {Metric::Sinr, Line(0, Technology::Nr5g, {{Level::Nr5gSnr, 4.9}}), 4.9, SignalClass::Poor,
       false},
      {Metric::Rsrq, Line(0, Technology::Nr5g, {{Level::Nr5gRsrq, -19}}), -19, SignalClass::Fair,
       false},
      {Metric::Ecio, Line(0, Technology::Umts, {{Level::UmtsEcio, -7}}), -7, SignalClass::Fair,
       false},
      // A technology without the metric: its main level, counted as such.
      {Metric::Rsrp, Line(0, Technology::Umts, {{Level::UmtsRscp, -100}}), -100, SignalClass::Fair,
       true},
      {Metric::Ecio, Line(0, Technology::Lte, {{Level::LteRsrp, -90}}), -90, SignalClass::Good,
       true},
      // 5G non-standalone: the 5G leg where measured, else the LTE anchor.
      {std::nullopt, Line(0, Technology::LteNr5g, {{Level::LteRsrp, -112}, {Level::Nr5gRsrp, -85}}),
       -85, SignalClass::Fair, false},
      {std::nullopt, Line(0, Technology::LteNr5g, {{Level::LteRsrp, -112}}), -112,
       SignalClass::Poor, false},
      // No value of the metric: nothing to class by.
      {Metric::Sinr, Line(0, Technology::Lte, {{Level::LteRsrp, -90}}), std::nullopt,
       SignalClass::Unknown, false},
  };
  for (const Case& c : cases) {
    const RadioClasses classes(c.metric, std::nullopt);
    const RadioClasses::Reading reading = classes.Read(c.line);
    const std::string what = std::string(radiolog::TechnologyText(*c.line.technology)) + " " +
                             std::string(c.metric ? MetricName(*c.metric) : "main");
    EXPECT_EQ(reading.value, c.value) << what;
    EXPECT_EQ(reading.fallback, c.fallback) << what;
    const SignalClass got = reading.value && reading.thresholds
                                ? ClassifyLevel(*reading.thresholds, *reading.value)
                                : SignalClass::Unknown;
    EXPECT_EQ(got, c.expected) << what;
  }
  // --thresholds take the chosen metric's place on every technology that has it.
  std::string why;
  const RadioClasses given(Metric::Rsrp, ParseThresholds("-70,-80,-90,-100", why));
  EXPECT_EQ(given.For(Technology::Lte, Metric::Rsrp)->lowest,
            (std::array<int, 4>{-70, -80, -90, -100}));
  EXPECT_EQ(given.For(Technology::Nr5g, Metric::Rsrp)->lowest,
            (std::array<int, 4>{-70, -80, -90, -100}));
  EXPECT_EQ(given.For(Technology::Lte, Metric::Rsrq)->lowest,
            (std::array<int, 4>{-11, -14, -17, -20}));
  EXPECT_EQ(given.For(Technology::Umts, Metric::Rsrp), nullptr);
}

class JoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A line every ten seconds for a minute, then a gap of two minutes,
    // then one more: the RSRP falls by 2 dB each time.
    for (int i = 0; i <= 6; ++i) {
      track_.Add(
          Line((kStart + 10 * i) * 1000, Technology::Lte, {{Level::LteRsrp, -80.0 - 2 * i}}));
    }
    track_.Add(Line((kStart + 180) * 1000, Technology::Lte, {{Level::LteRsrp, -120}}));
    track_.Finish();
  }
  RadioTrack track_;
  RadioClasses classes_{std::nullopt, std::nullopt};
};

TEST_F(JoinTest, ARecordTakesTheLineInForceUntilTheLastLineGrowsStale) {
  struct Case {
    const char* what;
    std::int64_t recordSeconds;  // after kStart, on the receiver's clock
    std::int64_t offsetMs;       // laptop minus receiver
    std::optional<double> rsrp;  // none: stale
  };
  const Case cases[] = {
      {"at a line's time", 10, 0, -82},
      {"between two lines", 15, 0, -82},
      // Nothing changed for two minutes: the line holds until the next.
      {"in the gap", 71, 0, -92},
      {"after the gap", 185, 0, -120},
      {"at the tolerance after the last line", 190, 0, -120},
      {"past the tolerance after the last line", 191, 0, std::nullopt},
      {"before the first line", -1, 0, std::nullopt},
      // The laptop runs 30 s ahead: the record at 10 s is the line at 40 s.
      {"skewed clock, offset given", 10, 30000, -88},
      {"skewed clock, offset given, past the last line", 161, 30000, std::nullopt},
      {"laptop behind", 40, -25500, -82},
  };
  for (const Case& c : cases) {
    RadioJoin join(track_, classes_, {});
    join.BeginFile(c.offsetMs);
    const RadioJoin::Result result = join.Join(Record(kStart + c.recordSeconds), SignalClass::Good);
    EXPECT_EQ(result.radio.metricValue, c.rsrp) << c.what;
    EXPECT_EQ(result.radio.line != nullptr, c.rsrp.has_value()) << c.what;
    EXPECT_EQ(result.radio.doubts, c.rsrp ? kNoDoubt : unsigned{kStale}) << c.what;
    if (!c.rsrp) {
      EXPECT_EQ(result.signalClass, SignalClass::Unknown) << c.what;
    }
  }
  // A wider tolerance holds the last line longer.
  JoinSettings wide;
  wide.toleranceSeconds = 200;
  RadioJoin join(track_, classes_, wide);
  join.BeginFile(0);
  EXPECT_EQ(join.Join(Record(kStart + 300), SignalClass::Good).radio.metricValue, -120);
}

TEST(RadioDoubtsTest, StalledAndOutOfRangeReportsAreNotMappedAsGood) {
  // The same report every 5 s for three minutes while the car drives
  // north at about 111 m a record (0.001 degrees of latitude).
  RadioTrack track;
  for (int i = 0; i <= 36; ++i) {
    track.Add(Line((kStart + 5 * i) * 1000, Technology::Lte, {{Level::LteRsrp, -85}}));
  }
  track.Finish();
  const RadioClasses classes(std::nullopt, std::nullopt);
  RadioJoin join(track, classes, {});
  join.BeginFile(0);
  std::vector<unsigned> doubts;
  for (int i = 0; i <= 180; i += 5) {
    doubts.push_back(
        join.Join(Record(kStart + i, 48.0 + 0.001 * i / 5), SignalClass::Good).radio.doubts);
  }
  // Not yet a minute: trusted; from a minute on (and well over a km): stalled.
  EXPECT_EQ(doubts[11], kNoDoubt);
  EXPECT_EQ(doubts[12], unsigned{kStalled});
  EXPECT_EQ(doubts.back(), unsigned{kStalled});
  EXPECT_EQ(join.Counts().stalled, 25U);

  // Standing still for the same three minutes is no stall.
  RadioJoin parked(track, classes, {});
  parked.BeginFile(0);
  for (int i = 0; i <= 180; i += 5) {
    EXPECT_EQ(parked.Join(Record(kStart + i), SignalClass::Good).radio.doubts, kNoDoubt);
  }

  // A level no LTE modem can measure: kept out of the classes.
  RadioTrack odd;
  odd.Add(Line(kStart * 1000, Technology::Lte, {{Level::LteRsrp, -20}}));
  odd.Finish();
  RadioJoin oddJoin(odd, classes, {});
  oddJoin.BeginFile(0);
  const RadioJoin::Result result = oddJoin.Join(Record(kStart + 1), SignalClass::Good);
  EXPECT_EQ(result.radio.doubts, unsigned{kOutOfRange});
  EXPECT_EQ(result.radio.metricValue, std::nullopt);
  EXPECT_EQ(result.signalClass, SignalClass::Unknown);
}

TEST(ClockOffsetTest, EstimatedFromTheChangesOfThePublishedValue) {
  // Records a second apart whose signal changes every 7 s; the laptop's
  // clock runs 42.6 s ahead, and the radio line of each change comes
  // 0.3 s before the record that shows it.
  std::vector<LogRecord> records;
  RadioTrack lines;
  for (int i = 0; i < 300; ++i) {
    const int dbm = -70 - (i / 7) % 30;
    records.push_back(Record(kStart + i, 48.0, dbm));
    if (i % 7 == 0) {
      RadioLine line = Line((kStart + i) * 1000 + 42600 - 300, Technology::Lte, {});
      line.published = dbm;
      lines.Add(line);
    }
  }
  lines.Finish();
  const auto estimate = EstimateClockOffset(records, lines);
  ASSERT_TRUE(estimate);
  EXPECT_NEAR(static_cast<double>(estimate->offsetMs), 42300, 1000);
  EXPECT_GE(estimate->matches, 30U);

  // A signal that never changes gives nothing to line up.
  std::vector<LogRecord> flat(100, Record(kStart, 48.0, -80));
  EXPECT_FALSE(EstimateClockOffset(flat, lines));
  EXPECT_FALSE(EstimateClockOffset(records, RadioTrack()));
}

TEST(GridMetricTest, MedianAndLowestOfTheChosenMetric) {
  Grid grid(1000);
  const LogRecord record = Record(kStart);
  for (double rsrq : {-12.5, -10.0, -17.0, -11.0}) {
    grid.Add(record, SignalClass::Good, 1, "", "", "", "", rsrq);
  }
  grid.Add(record, SignalClass::Unknown, 1, "", "", "", "");  // no trusted value
  const auto cells = grid.Cells();
  ASSERT_EQ(cells.size(), 1U);
  EXPECT_EQ(cells[0]->withMetric, 4U);
  EXPECT_DOUBLE_EQ(*cells[0]->MedianMetric(), -11.75);
  EXPECT_DOUBLE_EQ(*cells[0]->MinMetric(), -17.0);
}

// The tool end to end on files: an output log whose header says "unknown"
// (what mwconn-mm's LTE records give), with and without its radio log.
class RadioRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = folder_ / "drive.log";
    std::ofstream log(log_, std::ios::binary);
    log << "Ostrel(unknown: Test Net)\r\n";
    // Ten records a second apart; the signal column holds the LTE RSRP.
    for (int i = 0; i < 10; ++i) {
      log << "{17.05.24;08:00:0" << i << ";4800.000N;01100.000E;-110}\r\n";
    }
    radio_ = folder_ / "drive.radio.csv";
  }

  void WriteRadioLog(std::int64_t offsetMs, std::string_view extra = "") {
    std::ofstream radio(radio_, std::ios::binary);
    radio << radiolog::RadioHeaderLine() << "\r\n";
    RadioLine line = Line(kStart * 1000 + offsetMs, Technology::Lte,
                          {{Level::LteRsrp, -110}, {Level::LteRsrq, -9}});
    line.published = -110;
    radio << radiolog::FormatRadioLine(line) << "\r\n" << extra;
  }

  int Run(std::vector<std::string_view> args) {
    std::string error;
    const auto options = ParseOptions(args, error);
    EXPECT_TRUE(options) << error;
    return options ? RunMap(*options, out_, err_) : -1;
  }

  TempFolder folder_;
  std::string log_, radio_;
  std::ostringstream out_, err_;
};

TEST_F(RadioRunTest, TheRadioLogClassesEachRecordByItsTechnology) {
  WriteRadioLog(0, "not,a,radio,line\r\n");
  ASSERT_EQ(Run({log_, radio_, "--clock-offset", "0"}), 0) << err_.str();
  const std::string out = out_.str();
  // -110 dBm RSRP is poor on LTE, where GSM's figures would call it dead.
  EXPECT_NE(out.find("  poor"), std::string::npos) << out;
  EXPECT_NE(out.find("10  100.0 %"), std::string::npos) << out;
  EXPECT_NE(out.find("Joined:          10 of 10 records"), std::string::npos) << out;
  EXPECT_NE(out.find("Clock offset:    " + log_ + ": +0.000 s (given)"), std::string::npos) << out;
  EXPECT_NE(out.find("lte RSRP (dBm): Android's signal bars: -85, -95, -105, -115"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Lines skipped:   1"), std::string::npos) << out;
  EXPECT_NE(err_.str().find(radio_ + ":3: skipped"), std::string::npos) << err_.str();

  // --metric rsrq: the same records are excellent by their RSRQ of -9 dB.
  out_.str("");
  ASSERT_EQ(Run({log_, radio_, "--clock-offset", "0", "--metric", "rsrq"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("lte RSRQ (dB)"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("  excellent"), std::string::npos) << out_.str();
}

TEST_F(RadioRunTest, RadioLinesOfAnotherTimeAreNotJoined) {
  // The radio log is from an hour later: nothing lies within the tolerance.
  WriteRadioLog(3600 * 1000);
  ASSERT_EQ(Run({log_, radio_}), 0) << err_.str();
  EXPECT_NE(err_.str().find("the radio logs are not joined to it"), std::string::npos)
      << err_.str();
  // Classed as without a radio log: by the header, GSM's figures.
  EXPECT_NE(out_.str().find("dead"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("not joined"), std::string::npos) << out_.str();
}

TEST_F(RadioRunTest, TechnologyNamesALogWithoutOne) {
  ASSERT_EQ(Run({log_}), 0) << err_.str();
  EXPECT_NE(out_.str().find("GPRS defaults"), std::string::npos) << out_.str();
  out_.str("");
  ASSERT_EQ(Run({log_, "--technology", "lte"}), 0) << err_.str();
  const std::string out = out_.str();
  EXPECT_NE(out.find("Signal classes (dBm, lte RSRP (dBm): Android's signal bars)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("lte                 10 0 0 0 10 0 0 0"), std::string::npos) << out;
}

}  // namespace
}  // namespace ostrel::test
