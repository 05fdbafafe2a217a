#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Grid.h"
#include "LogReader.h"

namespace ostrel::test {
namespace {

using namespace ostrel::map;

// Great-circle distance in metres on the projection's sphere.
double Metres(LonLat a, LonLat b) {
  constexpr double r = std::numbers::pi / 180;
  const double h =
      std::pow(std::sin((b.lat - a.lat) * r / 2), 2) +
      std::cos(a.lat * r) * std::cos(b.lat * r) * std::pow(std::sin((b.lon - a.lon) * r / 2), 2);
  return 2 * EqualAreaProjection::kRadius * std::asin(std::sqrt(h));
}

LogRecord Record(std::string_view line) {
  std::string why;
  return LogReader::ParseRecord(line, why).value();
}

TEST(EqualAreaProjectionTest, SquaresKeepTheirSizeAndComeBackToTheirPoints) {
  // Far north, where a grid in plain degrees would be squeezed to half.
  const EqualAreaProjection projection({25.0, 60.0});
  for (const LonLat p : {LonLat{25.0, 60.0}, LonLat{25.3, 60.2}, LonLat{24.1, 59.5}}) {
    const auto [x, y] = projection.Forward(p);
    const LonLat back = projection.Inverse(x, y);
    EXPECT_NEAR(back.lon, p.lon, 1e-9);
    EXPECT_NEAR(back.lat, p.lat, 1e-9);
  }
  // A 500 m square 40 km from the centre: sides within 0.5 %.
  Grid grid(500);
  grid.Add(Record("{17.05.24;08:00:00;6000.000N;02500.000E;-80;26201;1;1}"), SignalClass::Excellent,
           1, "t", "", "", "");
  grid.Add(Record("{17.05.24;08:00:10;6020.000N;02520.000E;-80;26201;1;1}"), SignalClass::Excellent,
           1, "t", "", "", "");
  const auto cells = grid.Cells();
  ASSERT_EQ(cells.size(), 2u);
  const auto ring = grid.Ring(*cells[1]);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(Metres(ring[i], ring[i + 1]), 500, 2.5) << i;
  }
  EXPECT_EQ(ring[0].lon, ring[4].lon);  // closed
  // Counter-clockwise: east along the south side first.
  EXPECT_GT(ring[1].lon, ring[0].lon);
  EXPECT_GT(ring[2].lat, ring[1].lat);
}

// Five records in one 100 m square over two runs, one in a square of its own.
TEST(GridTest, FiguresOfACellWorkedOutByHand) {
  Grid grid(100);
  const struct {
    std::string_view line;
    SignalClass signalClass;
    int run;
  } records[] = {
      {"{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;100;1001}", SignalClass::Excellent, 1},
      {"{17.05.24;08:00:01;4800.001N;01100.001E;-100;26201;100;1002}", SignalClass::Fair, 1},
      {"{17.05.24;08:00:02;4800.002N;01100.002E;-90;26201;100;1001}", SignalClass::Good, 1},
      {"{17.05.24;07:00:00;4800.001N;01100.000E;-70;26202;7;8}", SignalClass::Excellent, 2},
      {"{17.05.24;07:00:01;4800.001N;01100.000E;-110;26202;7;8}", SignalClass::Dead, 2},
      {"{17.05.24;07:00:02;4801.000N;01100.000E;-95;26202;7;8}", SignalClass::Good, 2},
  };
  for (const auto& r : records) {
    const LogRecord record = Record(r.line);
    grid.Add(record, r.signalClass, r.run, IsoText(*record.time), record.plmn, record.lac,
             record.cid);
  }
  const auto cells = grid.Cells();
  ASSERT_EQ(cells.size(), 2u);
  const Grid::Cell& busy = *cells[0];
  EXPECT_EQ(busy.records, 5u);
  EXPECT_EQ(busy.runs, 2u);
  EXPECT_FALSE(busy.Single());
  EXPECT_EQ(busy.MedianDbm(), -90.0);
  EXPECT_EQ(busy.MinDbm(), -110);
  EXPECT_EQ(busy.MaxDbm(), -70);
  EXPECT_DOUBLE_EQ(busy.Share(SignalClass::Excellent), 0.4);
  EXPECT_DOUBLE_EQ(busy.Share(SignalClass::Dead), 0.2);
  EXPECT_DOUBLE_EQ(busy.Share(SignalClass::Poor), 0.0);
  EXPECT_EQ(busy.radioCells,
            (std::vector<std::string>{"26201/100/1001", "26201/100/1002", "26202/7/8"}));
  // The latest record, not the last one read: run 2 came earlier in the day.
  EXPECT_EQ(busy.lastTime, "2024-05-17T08:00:02Z");
  const Grid::Cell& alone = *cells[1];
  EXPECT_TRUE(alone.Single());
  EXPECT_EQ(alone.MedianDbm(), -95.0);
  EXPECT_GT(alone.row, busy.row);
}

// As the program writes them for RMC sentences without a date or position.
TEST(GridTest, ARecordWithoutAPositionLiesInNoSquareOneWithoutADateInItsOwn) {
  Grid grid(100);
  for (std::string_view line :
       {"{..;00:03:46;;;-85;26201;1;1}",  // first: it must not centre the grid
        "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;1;1}",
        "{..;00:10:53;4800.000N;01100.000E;-90;26201;1;2}"}) {
    const LogRecord record = Record(line);
    grid.Add(record, SignalClass::Good, 1, record.time ? IsoText(*record.time) : "", record.plmn,
             record.lac, record.cid);
  }
  const auto cells = grid.Cells();
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0]->records, 2u);
  EXPECT_EQ(cells[0]->radioCells, (std::vector<std::string>{"26201/1/1", "26201/1/2"}));
  EXPECT_EQ(cells[0]->lastTime, "2024-05-17T08:00:00Z");
  EXPECT_NEAR(Metres(grid.Ring(*cells[0])[0], grid.Ring(*cells[0])[1]), 100, 0.1);
}

TEST(GridTest, MedianAndBoundsOverTheSignalHistogram) {
  struct Case {
    std::vector<int> signals;
    std::optional<double> median;
    std::optional<int> low, high;
  };
  const Case cases[] = {
      {{-85}, -85, -85, -85},
      {{-90, -80}, -85, -90, -80},
      {{-81, -80}, -80.5, -81, -80},
      {{-70, -90, -90, -90}, -90, -90, -70},
      {{-32768, 32767, 0}, 0, -32768, 32767},
      {{}, std::nullopt, std::nullopt, std::nullopt},  // GPS only
  };
  for (const Case& c : cases) {
    Grid grid(1000);
    LogRecord record = Record("{17.05.24;08:00:00;4800.000N;01100.000E}");
    for (int dbm : c.signals) {
      record.signalDbm = dbm;
      grid.Add(record, SignalClass::Fair, 1, "t", "", "", "");
    }
    if (c.signals.empty()) grid.Add(record, SignalClass::Unknown, 1, "t", "", "", "");
    const Grid::Cell& cell = *grid.Cells().at(0);
    EXPECT_EQ(cell.MedianDbm(), c.median) << c.signals.size();
    EXPECT_EQ(cell.MinDbm(), c.low);
    EXPECT_EQ(cell.MaxDbm(), c.high);
  }
}

TEST(GridTest, TheListOfRadioCellsIsBounded) {
  Grid grid(1000);
  const LogRecord record = Record("{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;1;1}");
  for (int round = 0; round < 2; ++round) {
    for (std::size_t cid = 0; cid < Grid::kMaxRadioCells + 3; ++cid) {
      grid.Add(record, SignalClass::Excellent, 1, "t", "26201", "1", std::to_string(cid));
    }
  }
  const Grid::Cell& cell = *grid.Cells().at(0);
  EXPECT_EQ(cell.radioCells.size(), Grid::kMaxRadioCells);
  // Past the bound a cell seen again cannot be told from a new one.
  EXPECT_EQ(cell.moreRadioCells, 6u);
  EXPECT_EQ(cell.records, 2 * (Grid::kMaxRadioCells + 3));
}

}  // namespace
}  // namespace ostrel::test
