#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "LogReader.h"
#include "SignalClasses.h"
#include "Summary.h"

namespace ostrel::test {
namespace {

using namespace ostrel::map;

TEST(SignalClassesTest, BoundariesBelongToTheBetterClass) {
  const Thresholds t = DefaultThresholds(NetworkType::Umts);  // -85, -95, -105, -115
  struct Case {
    std::optional<int> dbm;
    SignalClass expected;
  };
  const Case cases[] = {
      {-51, SignalClass::Excellent},
      {-85, SignalClass::Excellent},
      {-86, SignalClass::Good},
      {-95, SignalClass::Good},
      {-96, SignalClass::Fair},
      {-105, SignalClass::Fair},
      {-106, SignalClass::Poor},
      {-115, SignalClass::Poor},
      {-116, SignalClass::Dead},
      {-32768, SignalClass::Dead},
      {std::nullopt, SignalClass::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.Classify(c.dbm), c.expected) << (c.dbm ? *c.dbm : 0);
  }
  EXPECT_EQ(DefaultThresholds(NetworkType::Gprs).lowest,
            (std::array<int, 4>{-89, -97, -103, -107}));
  EXPECT_EQ(DefaultThresholds(NetworkType::Unknown).lowest,
            DefaultThresholds(NetworkType::Gprs).lowest);
}

TEST(SignalClassesTest, ThresholdsOptionNeedsFourFallingValues) {
  struct Case {
    std::string_view text;
    std::optional<std::array<int, 4>> lowest;
  };
  const Case cases[] = {
      {"-70,-85,-100,-110", std::array<int, 4>{-70, -85, -100, -110}},
      {"0,-1,-2,-3", std::array<int, 4>{0, -1, -2, -3}},
      {"-70,-85,-100", std::nullopt},
      {"-70,-85,-100,-110,-120", std::nullopt},
      {"-70,-85,-85,-110", std::nullopt},  // two classes cannot share a boundary
      {"-110,-100,-85,-70", std::nullopt},
      {"-70;-85;-100;-110", std::nullopt},
      {"-70, -85,-100,-110", std::nullopt},
      {"-70,-85,-100,x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto t = ParseThresholds(c.text, why);
    ASSERT_EQ(t.has_value(), c.lowest.has_value()) << c.text;
    EXPECT_EQ(why.empty(), t.has_value()) << c.text;
    if (t) {
      EXPECT_EQ(t->lowest, *c.lowest);
    }
  }
}

TEST(HaversineTest, KnownDistances) {
  // One minute of latitude is close to a nautical mile on the mean sphere.
  EXPECT_NEAR(HaversineMetres(48.0, 11.0, 48.0 + 1.0 / 60, 11.0), 1853.25, 0.01);
  EXPECT_NEAR(HaversineMetres(0, 0, 0, 180), 6371008.8 * 3.141592653589793, 1e-3);
  EXPECT_EQ(HaversineMetres(52.1, 5.2, 52.1, 5.2), 0.0);
}

// Feeds a log text through the reader into a summary, as the tool does.
Summary Summarise(std::string_view text, NetworkType network = NetworkType::Umts) {
  std::istringstream in{std::string(text)};
  LogReader reader(in, "drive.log", nullptr);
  SummaryOptions options;
  options.thresholds = DefaultThresholds(network);
  Summary summary(options);
  while (auto record = reader.Next()) {
    summary.Add(*record, options.thresholds.Classify(record->signalDbm));
  }
  summary.AddSkipped(reader.SkippedLines());
  summary.Finish();
  return summary;
}

TEST(SummaryTest, DistanceClassesAndCellsOfADrive) {
  // Northwards one minute of latitude per record, a new run in between.
  const Summary s = Summarise(
      "Ostrel(UMTS: Net)\n"
      "{20.08.18;09:00:00;4800.000N;01100.000E;-80;26201;4711;12345}\n"
      "{20.08.18;09:00:30;4801.000N;01100.000E;-90;26201;4711;12345}\n"
      "{20.08.18;09:01:00;4802.000N;01100.000E;-100;26201;4711;12346}\n"
      "not a record\n"
      "Ostrel(UMTS: Net)\n"
      "{20.08.18;09:30:00;4810.000N;01100.000E;-110;26202;1;2}\n"
      "{20.08.18;09:30:30;4811.000N;01100.000E;-110;26202;1;2}\n");
  EXPECT_EQ(s.Records(), 5u);
  EXPECT_EQ(s.Skipped(), 1u);
  EXPECT_EQ(s.Runs(), 2u);
  EXPECT_NEAR(s.Metres(), 3 * 1853.25, 0.1);  // not the jump between the runs
  EXPECT_EQ(s.SpanSeconds(), 30 * 60 + 30);
  EXPECT_EQ(s.ClassCount(SignalClass::Excellent), 1u);
  EXPECT_EQ(s.ClassCount(SignalClass::Good), 1u);
  EXPECT_EQ(s.ClassCount(SignalClass::Fair), 1u);
  EXPECT_EQ(s.ClassCount(SignalClass::Poor), 2u);
  // Most records first, ties by name.
  std::vector<std::pair<CellCounts::Key, std::size_t>> cells;
  for (const auto& entry : s.Cells().Top(10)) {
    cells.emplace_back(entry.cell, entry.records);
    EXPECT_EQ(entry.excess, 0u);
  }
  const std::vector<std::pair<CellCounts::Key, std::size_t>> expected = {
      {{"26201", "4711", "12345"}, 2}, {{"26202", "1", "2"}, 2}, {{"26201", "4711", "12346"}, 1}};
  EXPECT_EQ(cells, expected);
  EXPECT_TRUE(s.Cells().Exact());
  EXPECT_EQ(s.Cells().Distinct(), 3u);
  EXPECT_TRUE(s.DeadSpots().empty());
}

TEST(SummaryTest, DeadSpotsAreWeakStretchesAndJumps) {
  const Summary s = Summarise(
      "{20.08.18;09:00:00;4800.000N;01100.000E;-80}\n"
      "{20.08.18;09:00:10;4800.100N;01100.000E;-120}\n"    // weak from here
      "{20.08.18;09:00:20;4800.200N;01100.000E;-125}\n"    //
      "{20.08.18;09:00:30;4800.300N;01100.000E;-90}\n"     // back: the stretch ends here
      "{20.08.18;09:05:00;4803.000N;01100.000E;-90}\n"     // 270 s and 5 km later: a gap
      "{20.08.18;09:10:00;4803.000N;01100.000E;-91}\n"     // a halt: long but in place
      "{20.08.18;09:10:10;4803.100N;01100.000E;-130}\n");  // weak to the end
  ASSERT_EQ(s.DeadSpots().size(), 3u);
  const DeadSpot& weak = s.DeadSpots()[0];
  EXPECT_EQ(weak.kind, DeadSpot::Kind::Weak);
  EXPECT_EQ(IsoText(weak.start), "2018-08-20T09:00:10Z");
  EXPECT_EQ(IsoText(weak.end), "2018-08-20T09:00:30Z");
  EXPECT_EQ(weak.seconds, 20);
  EXPECT_NEAR(weak.metres, 2 * 185.325, 0.01);
  EXPECT_EQ(weak.records, 2u);
  const DeadSpot& gap = s.DeadSpots()[1];
  EXPECT_EQ(gap.kind, DeadSpot::Kind::Gap);
  EXPECT_EQ(gap.seconds, 270);
  EXPECT_NEAR(gap.metres, 2.7 * 1853.25, 0.01);
  const DeadSpot& last = s.DeadSpots()[2];
  EXPECT_EQ(last.kind, DeadSpot::Kind::Weak);
  EXPECT_EQ(last.seconds, 0);
  EXPECT_EQ(last.records, 1u);
  EXPECT_EQ(s.ClassCount(SignalClass::Dead), 3u);
}

TEST(SummaryTest, PrintedFiguresUseAPointAndUtc) {
  Summary s = Summarise(
      "Ostrel(GPS only)\n"
      "{20.08.18;09:00:00;4800.000N;01100.000E}\n"
      "{20.08.18;09:01:05;4801.000N;01100.000E}\n",
      NetworkType::GpsOnly);
  s.AddFile();
  std::ostringstream out;
  s.Print(out);
  const std::string text = out.str();
  EXPECT_NE(text.find("Records read:    2 (1 file, 1 run)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Time span (UTC): 2018-08-20T09:00:00Z to 2018-08-20T09:01:05Z (1 min 05 s)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Distance:        1.853 km\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  unknown    no signal value         2  100.0 %\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Records per cell"), std::string::npos) << text;
}

}  // namespace
}  // namespace ostrel::test
