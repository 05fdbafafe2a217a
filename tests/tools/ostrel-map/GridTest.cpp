#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/UTMUPS.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Grid.h"
#include "LogReader.h"

namespace ostrel::test {
namespace {

using namespace ostrel::map;

// Geodesic distance in metres on WGS 84.
double Metres(LonLat a, LonLat b) {
  double metres = 0;
  GeographicLib::Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, metres);
  return metres;
}

LogRecord Record(std::string_view line) {
  std::string why;
  return LogReader::ParseRecord(line, why).value();
}

LogRecord At(double lat, double lon) {
  LogRecord record = Record("{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;1;1}");
  record.latitude = lat;
  record.longitude = lon;
  return record;
}

void Add(Grid& grid, double lat, double lon) {
  grid.Add(At(lat, lon), SignalClass::Excellent, 1, "t", "", "", "");
}

// What makes a square the zone's own cell: its corners are multiples of the
// size in its zone's easting and northing, counter-clockwise from the
// south-west, `record` lies inside it, and its sides are the size on the
// ground within the zone's scale (0.9996 to 1.001 for UTM, 0.994 to 1.0016
// for UPS), and its longitudes do not jump at the antimeridian.
void ExpectZoneCell(const Grid& grid, const Grid::Cell& cell, LonLat record) {
  const double size = grid.Size();
  const auto ring = grid.Ring(cell);
  EXPECT_EQ(ring[0].lon, ring[4].lon);  // closed
  EXPECT_EQ(ring[0].lat, ring[4].lat);
  const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    int zone = 0;
    bool north = true;
    double x = 0, y = 0;
    GeographicLib::UTMUPS::Forward(ring[i].lat, ring[i].lon, zone, north, x, y, cell.zone);
    EXPECT_EQ(north, cell.north) << cell.name << " corner " << i;
    EXPECT_NEAR(x, (static_cast<double>(cell.column) + corners[i][0]) * size, 1e-4)
        << cell.name << " corner " << i;
    EXPECT_NEAR(y, (static_cast<double>(cell.row) + corners[i][1]) * size, 1e-4)
        << cell.name << " corner " << i;
    EXPECT_NEAR(Metres(ring[i], ring[i + 1]) / size, 1, 0.006) << cell.name << " side " << i;
    // No corner on the far side of the antimeridian.
    EXPECT_LT(std::abs(ring[i].lon - ring[0].lon), 10) << cell.name << " corner " << i;
  }
  int zone = 0;
  bool north = true;
  double x = 0, y = 0;
  GeographicLib::UTMUPS::Forward(record.lat, record.lon, zone, north, x, y);
  EXPECT_EQ(zone, cell.zone) << cell.name;
  EXPECT_EQ(north, cell.north) << cell.name;
  EXPECT_EQ(std::floor(x / size), static_cast<double>(cell.column)) << cell.name;
  EXPECT_EQ(std::floor(y / size), static_cast<double>(cell.row)) << cell.name;
}

const Grid::Cell* Named(const Grid& grid, std::string_view name) {
  for (const Grid::Cell* cell : grid.Cells()) {
    if (cell->name == name) return cell;
  }
  return nullptr;
}

std::vector<std::string> Names(const Grid& grid) {
  std::vector<std::string> names;
  for (const Grid::Cell* cell : grid.Cells()) names.push_back(cell->name);
  return names;
}

// Each square named by MGRS for sizes that are powers of ten from 1 m to
// 100 km, otherwise by zone and corner, in its own zone's grid, whatever
// record came first (a German one here). The UTM and UPS coordinates behind
// the names are GDAL's (gdaltransform to EPSG:326xx, 327xx, 32661, 32761).
TEST(GridTest, EachSquareIsItsZonesCellNamedAsInEveryRun) {
  struct Case {
    double lat, lon, size;
    int zone;
    bool north;
    std::string_view name;
  };
  const Case cases[] = {
      // 38n 444140.54 3684706.36
      {33.3, 44.4, 1, 38, true, "38SMB4414084706"},
      {33.3, 44.4, 100, 38, true, "38SMB441847"},
      {33.3, 44.4, 1e5, 38, true, "38SMB"},
      {33.3, 44.4, 250, 38, true, "38n 444000 3684500"},
      {33.3, 44.4, 2.5, 38, true, "38n 444140 3684705"},
      {33.3, 44.4, 0.75e6, 38, true, "38n 0 3000000"},
      {33.3, 44.4, 1e6, 38, true, "38n 0 3000000"},  // no MGRS of 1000 km
      // Norway's wide zone 32V: 32n 280356.45 6713774.22 (31 by longitude).
      {60.5, 5, 1000, 32, true, "32VKN8013"},
      // Wellington: 60s 313781.07 5427052.80; in the old grid "100 m"
      // squares there were 0.9 km slivers.
      {-41.2865, 174.7762, 100, 60, false, "60GUV137270"},
      // The German record's antipode, 02s 649187.87 4681764.39, which fell
      // into its square. On the border of bands F and G: named by the
      // square's centre, in F.
      {-48, -169, 100, 2, false, "02FPM491817"},
      // Across the antimeridian at the equator: 60n 833967.41 55.34; the
      // square's east side lies at 180.0001°.
      {0.0005, 179.9999, 100, 60, true, "60NZF339000"},
      // The UPS zones beyond 84° N and 80° S: n 2096454.16 1452981.25,
      // s 1518959.79 2277728.70.
      {85, 10, 100, 0, true, "ZAB964529"},
      {85, 10, 300, 0, true, "n 2096400 1452900"},
      {-85, -60, 100, 0, false, "ATQ189777"},
      {-85, -60, 1000, 0, false, "ATQ1877"},
  };
  for (const Case& c : cases) {
    Grid grid(c.size);
    Add(grid, 48.0, 11.0);
    Add(grid, c.lat, c.lon);
    ASSERT_EQ(grid.Cells().size(), 2u) << c.name;
    const Grid::Cell* cell = Named(grid, c.name);
    ASSERT_NE(cell, nullptr) << c.name << " not among " << testing::PrintToString(Names(grid));
    EXPECT_EQ(cell->zone, c.zone) << c.name;
    EXPECT_EQ(cell->north, c.north) << c.name;
    // The corners of the largest squares lie past the zone's limits, where
    // UTMUPS takes no coordinates back.
    if (c.size <= 1e5) ExpectZoneCell(grid, *cell, {c.lon, c.lat});
  }
}

// Two records 0.7 m apart on either side of 12° E, the border of zones 32
// and 33: each in a square of its own zone (32n 714983.88 and 33n 285016.12,
// both 5542944.00), which overlap.
TEST(GridTest, SquaresOnEitherSideOfAZoneBorderKeepTheirZones) {
  Grid grid(100);
  Add(grid, 50, 11.999995);
  Add(grid, 50, 12.000005);
  EXPECT_EQ(Names(grid), (std::vector<std::string>{"32UQA149429", "33UTR850429"}));
  ASSERT_EQ(grid.Cells().size(), 2u);
  ExpectZoneCell(grid, *grid.Cells()[0], {11.999995, 50});
  ExpectZoneCell(grid, *grid.Cells()[1], {12.000005, 50});
}

// Two runs on different logs, one starting in New Zealand: the squares they
// share have the same name and the same corners, so a fleet's grids merge.
TEST(GridTest, GridsOfDifferentLogsLineUp) {
  for (const double size : {100.0, 250.0}) {
    Grid first(size), second(size);
    Add(first, 48.0, 11.0);
    Add(first, 48.1, 11.2);
    Add(first, 48.2, 11.4);
    Add(second, -41.2865, 174.7762);
    Add(second, 48.2, 11.4);
    Add(second, 48.1, 11.2);
    Add(second, 47.5, 10.5);
    std::size_t shared = 0;
    for (const Grid::Cell* cell : second.Cells()) {
      const Grid::Cell* same = Named(first, cell->name);
      if (same == nullptr) continue;
      ++shared;
      const auto ring = first.Ring(*same), otherRing = second.Ring(*cell);
      for (std::size_t i = 0; i < ring.size(); ++i) {
        EXPECT_EQ(ring[i].lon, otherRing[i].lon) << cell->name << " corner " << i;
        EXPECT_EQ(ring[i].lat, otherRing[i].lat) << cell->name << " corner " << i;
      }
    }
    EXPECT_EQ(shared, 2u) << size << ": " << testing::PrintToString(Names(first)) << " and "
                          << testing::PrintToString(Names(second));
  }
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

TEST(GridTest, NoServiceCountsInItsClassButIsNoLevel) {
  Grid grid(1000);
  LogRecord record = Record("{17.05.24;08:00:00;4800.000N;01100.000E;-85}");
  grid.Add(record, SignalClass::Good, 1, "t", "", "", "");
  record.signalDbm = 0;
  grid.Add(record, SignalClass::NoService, 1, "t", "", "", "");
  const Grid::Cell& cell = *grid.Cells().at(0);
  EXPECT_EQ(cell.records, 2u);
  EXPECT_EQ(cell.MedianDbm(), -85.0);
  EXPECT_EQ(cell.MinDbm(), -85);
  EXPECT_EQ(cell.MaxDbm(), -85);
  EXPECT_DOUBLE_EQ(cell.Share(SignalClass::NoService), 0.5);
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
