#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LogRecord.h"
#include "SignalClasses.h"

namespace ostrel::map {

// A point in degrees, longitude first as in the map formats.
struct LonLat {
  double lon = 0;
  double lat = 0;
};

// Lambert's azimuthal equal-area projection of the sphere of the same
// surface as WGS 84's ellipsoid (the authalic radius), centred on a point:
// equal squares in it are cells of equal area on the ground, whatever the
// latitude, and near the centre (a drive's few hundred kilometres) their
// sides stay within a fraction of a percent of the size asked for.
class EqualAreaProjection {
 public:
  static constexpr double kRadius = 6371007.181;  // metres
  explicit EqualAreaProjection(LonLat centre);
  // Metres east (x) and north (y) of the centre.
  std::pair<double, double> Forward(LonLat point) const;
  LonLat Inverse(double x, double y) const;

 private:
  double lon0_, sinLat0_, cosLat0_;
};

// Every record of every input summed up in square cells of `size` metres
// of that projection, centred on the first record's position. A cell
// holds its figures only, not its records, so memory grows with the cells
// the drives crossed, not with the records.
class Grid {
 public:
  // A cell's figures.
  struct Cell {
    std::int64_t column = 0, row = 0;  // the square's place: x / size, y / size
    std::size_t records = 0;
    std::size_t runs = 0;
    int lastRun = 0;
    // Records by signal in dBm, for the exact median: at most one entry per
    // value of the log's 16-bit signal column.
    std::map<std::int16_t, std::uint32_t> signals;
    std::size_t withSignal = 0;
    std::array<std::size_t, kAllClasses.size()> classes{};
    // The radio cells seen here as "PLMN/LAC/CID", the first kMaxRadioCells.
    std::vector<std::string> radioCells;
    std::size_t moreRadioCells = 0;  // seen beyond those
    std::int64_t lastSeconds = 0;
    std::string lastTime;

    std::optional<double> MedianDbm() const;
    std::optional<int> MinDbm() const;
    std::optional<int> MaxDbm() const;
    double Share(SignalClass signalClass) const;
    bool Single() const { return records == 1; }
  };

  static constexpr std::size_t kMaxRadioCells = 8;
  static constexpr double kMinSize = 1;
  static constexpr double kMaxSize = 1e6;

  explicit Grid(double sizeMetres) : size_(sizeMetres) {}

  // `run` counts over all inputs, as MapPoint's does; `plmn`, `lac` and
  // `cid` are the safe texts (empty without cell data).
  void Add(const LogRecord& record, SignalClass signalClass, int run, const std::string& time,
           const std::string& plmn, const std::string& lac, const std::string& cid);

  double Size() const { return size_; }
  // The cells, by row from the south and then by column from the west.
  std::vector<const Cell*> Cells() const;
  // The square's corners, counter-clockwise from the south-west one, and
  // that one again: the closed ring every polygon format wants.
  std::array<LonLat, 5> Ring(const Cell& cell) const;

 private:
  double size_;
  std::optional<EqualAreaProjection> projection_;
  std::map<std::pair<std::int64_t, std::int64_t>, Cell> cells_;  // (row, column)
};

// "POLYGON ((lon lat, ...))" with DegreesText's seven decimals.
std::string PolygonWkt(const std::array<LonLat, 5>& ring);

}  // namespace ostrel::map
