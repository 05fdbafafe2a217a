#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "LogRecord.h"
#include "SignalClasses.h"

namespace ostrel::map {

// A point in degrees, longitude first as in the map formats.
struct LonLat {
  double lon = 0;
  double lat = 0;
};

// Every record of every input summed up in the squares of a grid that is the
// same for every input: each record falls into the UTM zone (or, beyond 84°
// north and 80° south, the UPS zone of its pole) that GeographicLib's UTMUPS
// gives its position, and there into the square of `size` metres whose
// corners are multiples of `size` in that zone's easting and northing. A
// square therefore has the same place and name in every run, and the grids of
// two runs line up square for square. Squares of a zone reach past its edge,
// where the next zone's own squares overlap them. A cell holds its figures
// only, not its records, so memory grows with the cells the drives crossed,
// not with the records.
class Grid {
 public:
  // A cell's figures.
  struct Cell {
    int zone = 0;                      // UTM zone 1 to 60, or 0 for UPS
    bool north = true;                 // the hemisphere, for UPS the pole
    std::int64_t column = 0, row = 0;  // easting / size, northing / size, rounded down
    // The same in every run: at sizes of 1 m to 100 km that are powers of
    // ten, the square's MGRS reference at that precision ("32UPU1234056780"
    // for 1 m); otherwise the zone, its hemisphere and the easting and
    // northing of the square's south-west corner as GeographicLib writes UTM
    // and UPS ("32n 691250 5335000", "n 2000000 1995000").
    std::string name;
    std::size_t records = 0;
    std::size_t runs = 0;
    int lastRun = 0;
    // Records by signal in dBm, for the exact median: at most one entry per
    // value of the log's 16-bit signal column.
    std::map<std::int16_t, std::uint32_t> signals;
    std::size_t withSignal = 0;
    std::array<std::size_t, kAllClasses.size()> classes{};
    // With radio logs: the chosen metric's trusted values, in tenths of
    // their unit (dBm or dB), for the exact median.
    std::map<std::int32_t, std::uint32_t> metricTenths;
    std::size_t withMetric = 0;
    // The radio cells seen here as "PLMN/LAC/CID", the first kMaxRadioCells.
    std::vector<std::string> radioCells;
    std::size_t moreRadioCells = 0;  // seen beyond those
    std::int64_t lastSeconds = 0;
    std::string lastTime;

    std::optional<double> MedianDbm() const;
    std::optional<int> MinDbm() const;
    std::optional<int> MaxDbm() const;
    double Share(SignalClass signalClass) const;
    // The metric's median and lowest value, none without one.
    std::optional<double> MedianMetric() const;
    std::optional<double> MinMetric() const;
    bool Single() const { return records == 1; }
  };

  static constexpr std::size_t kMaxRadioCells = 8;
  static constexpr double kMinSize = 1;
  static constexpr double kMaxSize = 1e6;

  explicit Grid(double sizeMetres);

  // `run` counts over all inputs, as MapPoint's does; `plmn`, `lac` and
  // `cid` are the safe texts (empty without cell data).
  void Add(const LogRecord& record, SignalClass signalClass, int run, const std::string& time,
           const std::string& plmn, const std::string& lac, const std::string& cid,
           std::optional<double> metricValue = std::nullopt);

  double Size() const { return size_; }
  // The cells: the southern hemisphere's first, by zone (UPS first), then
  // by row from the south and by column from the west.
  std::vector<const Cell*> Cells() const;
  // The square's corners in the grid of its zone, counter-clockwise from the
  // south-west one, and that one again: the closed ring every polygon format
  // wants. Its longitudes run on across the antimeridian (180.001) rather
  // than jump.
  std::array<LonLat, 5> Ring(const Cell& cell) const;

 private:
  // (north, zone, row, column): the order of Cells().
  using Key = std::tuple<bool, int, std::int64_t, std::int64_t>;
  std::string Name(const Cell& cell) const;

  double size_;
  std::optional<int> mgrsPrecision_;  // for sizes of 1 m to 100 km that are powers of ten
  std::map<Key, Cell> cells_;
};

// "POLYGON ((lon lat, ...))" with DegreesText's seven decimals.
std::string PolygonWkt(const std::array<LonLat, 5>& ring);

}  // namespace ostrel::map
