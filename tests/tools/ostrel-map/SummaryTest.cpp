#include <gtest/gtest.h>

#include <cstdio>
#include <set>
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
      {-51, SignalClass::Excellent}, {-85, SignalClass::Excellent},
      {-86, SignalClass::Good},      {-95, SignalClass::Good},
      {-96, SignalClass::Fair},      {-105, SignalClass::Fair},
      {-106, SignalClass::Poor},     {-115, SignalClass::Poor},
      {-116, SignalClass::Dead},     {-32768, SignalClass::Dead},
      {0, SignalClass::NoService},   {std::nullopt, SignalClass::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.Classify(c.dbm), c.expected) << (c.dbm ? *c.dbm : 0);
  }
  // 0 dBm is never a measurement, whatever the boundaries.
  std::string why;
  EXPECT_EQ(ParseThresholds("0,-1,-2,-3", why)->Classify(0), SignalClass::NoService);
  EXPECT_EQ(DefaultThresholds(NetworkType::Gprs).lowest,
            (std::array<int, 4>{-89, -97, -103, -107}));
  EXPECT_EQ(DefaultThresholds(NetworkType::Unknown).lowest,
            DefaultThresholds(NetworkType::Gprs).lowest);
}

TEST(SignalClassesTest, ARecordWithoutAValueInItsSignalColumnHasNoService) {
  const Thresholds t = DefaultThresholds(NetworkType::Umts);
  struct Case {
    std::string_view line;
    SignalClass expected;
  };
  const Case cases[] = {
      // What Ostrel logs while mwconn-mm has no modem: 0 dBm, no cell.
      {"{17.05.24;08:00:00;4800.000N;01100.000E;0;;;}", SignalClass::NoService},
      {"{17.05.24;08:00:00;4800.000N;01100.000E;0}", SignalClass::NoService},
      // An empty signal column is kept as a record without a value.
      {"{17.05.24;08:00:00;4800.000N;01100.000E;;26201;100;1001}", SignalClass::NoService},
      {"{17.05.24;08:00:00;4800.000N;01100.000E;}", SignalClass::NoService},
      // A GPS-only record has no signal column at all.
      {"{17.05.24;08:00:00;4800.000N;01100.000E}", SignalClass::Unknown},
      {"{17.05.24;08:00:00;4800.000N;01100.000E;-1}", SignalClass::Excellent},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto record = LogReader::ParseRecord(c.line, why);
    ASSERT_TRUE(record) << c.line << ": " << why;
    EXPECT_EQ(t.Classify(*record), c.expected) << c.line;
  }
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
      {"32767,0,-1,-32768", std::array<int, 4>{32767, 0, -1, -32768}},  // the signal's range
      {"32768,0,-1,-2", std::nullopt},
      {"0,-1,-2,-32769", std::nullopt},
      {"-70,-85,-100,-99999999999999999999", std::nullopt},  // beyond any integer type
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

TEST(SignalClassesTest, ThresholdsOutsideTheSignalsRangeAreNamedSo) {
  for (std::string_view text : {"40000,-85,-100,-110", "-70,-85,-100,-32769",
                                "-70,-85,-100,-99999999999999999999", "99999999999,0,-1,-2"}) {
    std::string why;
    EXPECT_FALSE(ParseThresholds(text, why)) << text;
    EXPECT_EQ(why, "--thresholds values must lie between -32768 and 32767 dBm") << text;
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

// The program writes a record for an RMC sentence without a date ("..", cut
// before its checksum) or without a position all the same.
TEST(SummaryTest, RecordsWithoutTimeOrPositionCountWhereTheyCan) {
  const Summary s = Summarise(
      "Ostrel(UMTS: Net)\n"
      "{20.08.18;09:00:00;4800.000N;01100.000E;-80;26201;4711;1}\n"
      "{..;09:00:10;4801.000N;01100.000E;-120;26201;4711;2}\n"
      "{..;00:03:46;;;-120;26201;4711;2}\n"  // earlier, were it a time: no new run
      "{20.08.18;09:00:30;4802.000N;01100.000E;-80;26201;4711;1}\n"
      "{20.08.18;09:00:40;;;-80;26201;4711;1}\n");  // a time but no place
  EXPECT_EQ(s.Records(), 5u);
  EXPECT_EQ(s.Skipped(), 0u);
  EXPECT_EQ(s.Runs(), 1u);
  EXPECT_EQ(s.ClassCount(SignalClass::Dead), 2u);
  EXPECT_EQ(s.ClassCount(SignalClass::Excellent), 3u);
  EXPECT_EQ(s.Cells().Distinct(), 2u);
  EXPECT_EQ(s.SpanSeconds(), 40);
  EXPECT_NEAR(s.Metres(), 2 * 1853.25, 0.1);
  // Two dead records, but no time to measure their stretch by.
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

// A log of eight-column records: `counts[i]` records in cell i, one minute
// apart, the cells taken in turn so that none stays together.
std::string CellLog(const std::vector<std::size_t>& counts) {
  std::string text = "Ostrel(UMTS: Net)\n";
  std::vector<std::size_t> left = counts;
  int minute = 0;
  for (bool any = true; any;) {
    any = false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (left[i] == 0) continue;
      --left[i];
      any = true;
      char line[96];
      std::snprintf(line, sizeof line,
                    "{20.08.18;%02d:%02d:00;4800.000N;01100.000E;-80;26201;%zu;%zu}\n",
                    minute / 60 % 24, minute % 60, 100 + i, 1000 + i);
      text += line;
      ++minute;
    }
  }
  return text;
}

std::string Printed(const Summary& summary) {
  std::ostringstream out;
  summary.Print(out);
  return out.str();
}

TEST(SummaryTest, ManyCellsListTheTwentyWithMostRecordsAndCountTheRest) {
  std::vector<std::size_t> counts;
  for (std::size_t i = 0; i < 30; ++i) counts.push_back(i < 5 ? 50 + i : 2);  // five busy cells
  const std::string text = Printed(Summarise(CellLog(counts)));
  const std::size_t start = text.find("Records per cell");
  ASSERT_NE(start, std::string::npos) << text;
  std::string expected = "Records per cell (PLMN/LAC/CID): 30\n";
  for (std::size_t i = 5; i-- > 0;) {
    expected += "  26201/" + std::to_string(100 + i) + '/' + std::to_string(1000 + i) + "  " +
                std::to_string(50 + i) + '\n';
  }
  for (std::size_t i = 5; i < 20; ++i) {  // equal counts: by name
    expected += "  26201/" + std::to_string(100 + i) + '/' + std::to_string(1000 + i) + "  2\n";
  }
  expected += "  ... and 10 more with 20 records\n";
  EXPECT_EQ(text.substr(start), expected);
}

TEST(CellCountsTest, PastItsCapacityTheBusiestCellsStayAndTheRestIsEstimated) {
  // 2000 cells of one record each, among them three busy ones: a table of
  // eight cells must end with the busy three on top, as each of them has
  // more records than all records over the capacity.
  CellCounts cells(8);
  const std::size_t busy[] = {1500, 1000, 700};
  std::size_t records = 0;
  std::size_t added[3] = {};
  for (std::size_t i = 0; i < 2000; ++i) {
    cells.Add("26201", std::to_string(i), "x");
    ++records;
    for (std::size_t b = 0; b < 3; ++b) {
      while (added[b] * 2000 < busy[b] * (i + 1)) {
        cells.Add("26201", "busy", std::to_string(b));
        ++added[b];
        ++records;
      }
    }
  }
  EXPECT_FALSE(cells.Exact());
  EXPECT_EQ(cells.Kept(), 8u);
  EXPECT_EQ(cells.Records(), records);
  const auto top = cells.Top(3);
  ASSERT_EQ(top.size(), 3u);
  std::set<std::string> names;
  for (const auto& entry : top) {
    ASSERT_EQ(std::get<1>(entry.cell), "busy");
    const std::size_t b = std::stoul(std::get<2>(entry.cell));
    names.insert(std::get<2>(entry.cell));
    // The true count lies within what the entry says.
    EXPECT_LE(entry.records - entry.excess, busy[b]);
    EXPECT_GE(entry.records, busy[b]);
  }
  EXPECT_EQ(names.size(), 3u);
  EXPECT_NEAR(static_cast<double>(cells.Distinct()), 2003.0, 2003 * 0.05);
  // Far more cells than registers: the estimate holds there too.
  CellCounts many(8);
  for (std::size_t i = 0; i < 200000; ++i) many.Add("26201", "1", std::to_string(i));
  EXPECT_NEAR(static_cast<double>(many.Distinct()), 200000.0, 200000 * 0.05);

  // Texts longer than a cell's ever are are counted, not kept.
  CellCounts forged;
  forged.Add("26201", "4711", std::string(200, '1'));
  forged.Add("26201", "4711", std::string(200, '1'));
  EXPECT_EQ(forged.Kept(), 0u);
  EXPECT_EQ(forged.Records(), 2u);
  EXPECT_FALSE(forged.Exact());
  EXPECT_EQ(forged.MostOfOneNotKept(), 2u);
}

TEST(SummaryTest, CellsPastTheCapacityArePrintedAsEstimates) {
  std::vector<std::size_t> counts(12, 1);
  counts[0] = 40;
  std::istringstream in(CellLog(counts));
  LogReader reader(in, "drive.log", nullptr);
  SummaryOptions options;
  options.thresholds = DefaultThresholds(NetworkType::Umts);
  Summary summary(options, 4);
  while (auto record = reader.Next()) summary.Add(*record, SignalClass::Good);
  const std::string text = Printed(summary);
  // A cell's true count lies within the figures shown; the first cell has 40.
  EXPECT_NE(text.find("Records per cell (PLMN/LAC/CID): about 12 (more than 4: the counts are "
                      "estimates)\n  26201/100/1000  39 to 42\n"),
            std::string::npos)
      << text;
  // Only a cell sure to be busier than any left out is listed.
  EXPECT_NE(text.find("  ... and about 11 more with at most 12 records, none with more than 3\n"),
            std::string::npos)
      << text;
  // Where no cell stands out, the summary says so rather than list noise.
  Summary flat(options, 4);
  std::istringstream flatLog(CellLog(std::vector<std::size_t>(40, 1)));
  LogReader flatReader(flatLog, "flat.log", nullptr);
  while (auto record = flatReader.Next()) flat.Add(*record, SignalClass::Good);
  const std::string flatText = Printed(flat);
  EXPECT_NE(flatText.find("Records per cell (PLMN/LAC/CID): about 40 (more than 4: the counts are "
                          "estimates)\n  none with more than 10 records\n"),
            std::string::npos)
      << flatText;
}

TEST(SummaryTest, DeadSpotsKeepTheTwentyLongestInTheOrderMet) {
  // 60 weak stretches, each one record long and then back; stretch i lasts
  // (i * 7) % 60 + 1 seconds, so the longest are scattered through the drive.
  std::string log;
  std::int64_t second = 0;
  std::vector<std::int64_t> lengths;
  const auto line = [&](int dbm) {
    char text[80];
    std::snprintf(text, sizeof text, "{20.08.18;%02lld:%02lld:%02lld;4800.000N;01100.000E;%d}\n",
                  static_cast<long long>(second / 3600), static_cast<long long>(second / 60 % 60),
                  static_cast<long long>(second % 60), dbm);
    log += text;
  };
  for (std::int64_t i = 0; i < 60; ++i) {
    lengths.push_back(i * 7 % 60 + 1);
    line(-130);
    second += lengths.back();
    line(-80);
    second += 1;
  }
  const Summary s = Summarise(log);
  EXPECT_EQ(s.DeadSpotCount(), 60u);
  std::vector<std::int64_t> kept;
  for (const DeadSpot& spot : s.DeadSpots()) kept.push_back(spot.seconds);
  std::vector<std::int64_t> expected;
  for (std::int64_t length : lengths) {
    if (length > 40) expected.push_back(length);  // lengths 1 to 60, each once
  }
  EXPECT_EQ(kept, expected);
  const std::string text = Printed(s);
  EXPECT_NE(text.find("without a record): 60\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  ... and 40 more, none longer\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace ostrel::test
