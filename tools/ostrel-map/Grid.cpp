#include "Grid.h"

#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/PolarStereographic.hpp>
#include <GeographicLib/TransverseMercator.hpp>
#include <GeographicLib/UTMUPS.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "MapWriter.h"

namespace ostrel::map {
namespace {

// The false eastings and northings of UTM and UPS.
constexpr double kUtmFalseEasting = 500000;
constexpr double kUpsFalseOrigin = 2000000;

// A point of a zone's grid in degrees. Through the zone's projection itself
// rather than UTMUPS::Reverse, which refuses points more than 100 km past
// the zone's MGRS limits: the far corners of the larger squares lie there.
LonLat GridPoint(int zone, bool north, double easting, double northing) {
  double lat = 0, lon = 0, gamma = 0, scale = 0;
  if (zone == GeographicLib::UTMUPS::UPS) {
    GeographicLib::PolarStereographic::UPS().Reverse(
        north, easting - kUpsFalseOrigin, northing - kUpsFalseOrigin, lat, lon, gamma, scale);
  } else {
    const double centralMeridian = 6.0 * zone - 183;
    GeographicLib::TransverseMercator::UTM().Reverse(
        centralMeridian, easting - kUtmFalseEasting,
        north ? northing : northing - GeographicLib::UTMUPS::UTMShift(), lat, lon, gamma, scale);
  }
  return {lon, lat};
}

// Metres as the shortest text that reads back as the same number, never in
// exponent form: "691250", "2000000", "691252.5".
std::string MetresName(double metres) {
  std::array<char, 64> text{};
  const auto [end, fault] =
      std::to_chars(text.data(), text.data() + text.size(), metres, std::chars_format::fixed);
  return fault == std::errc{} ? std::string(text.data(), end) : std::string("?");
}

}  // namespace

Grid::Grid(double sizeMetres) : size_(sizeMetres) {
  // MGRS writes 0 (100 km) to 5 (1 m) digits of easting and northing.
  double power = 1e5;
  for (int precision = 0; precision <= 5; ++precision, power /= 10) {
    if (sizeMetres == power) mgrsPrecision_ = precision;
  }
}

std::string Grid::Name(const Cell& cell) const {
  const double easting = static_cast<double>(cell.column) * size_;
  const double northing = static_cast<double>(cell.row) * size_;
  if (mgrsPrecision_) {
    // Named by its centre, whose latitude band is the square's own whichever
    // of its records came first; MGRS cuts the centre down to the square's
    // corner at this precision.
    try {
      std::string mgrs;
      GeographicLib::MGRS::Forward(cell.zone, cell.north, easting + size_ / 2, northing + size_ / 2,
                                   *mgrsPrecision_, mgrs);
      return mgrs;
    } catch (const GeographicLib::GeographicErr&) {
      // A centre past MGRS's limits of the zone: named as other sizes are.
    }
  }
  return GeographicLib::UTMUPS::EncodeZone(cell.zone, cell.north) + " " + MetresName(easting) +
         " " + MetresName(northing);
}

std::optional<double> Grid::Cell::MedianDbm() const {
  if (withSignal == 0) return std::nullopt;
  // The values at the two middle places (the same one for an odd count).
  const std::size_t lower = (withSignal - 1) / 2, upper = withSignal / 2;
  std::optional<int> atLower;
  std::size_t seen = 0;
  for (const auto& [value, count] : signals) {
    if (!atLower && seen + count > lower) atLower = value;
    if (seen + count > upper) return (*atLower + value) / 2.0;
    seen += count;
  }
  return std::nullopt;
}

std::optional<double> Grid::Cell::MedianMetric() const {
  if (withMetric == 0) return std::nullopt;
  const std::size_t lower = (withMetric - 1) / 2, upper = withMetric / 2;
  std::optional<std::int32_t> atLower;
  std::size_t seen = 0;
  for (const auto& [tenths, count] : metricTenths) {
    if (!atLower && seen + count > lower) atLower = tenths;
    if (seen + count > upper) return (*atLower + tenths) / 20.0;
    seen += count;
  }
  return std::nullopt;
}

std::optional<double> Grid::Cell::MinMetric() const {
  if (metricTenths.empty()) return std::nullopt;
  return metricTenths.begin()->first / 10.0;
}

std::optional<int> Grid::Cell::MinDbm() const {
  if (signals.empty()) return std::nullopt;
  return signals.begin()->first;
}

std::optional<int> Grid::Cell::MaxDbm() const {
  if (signals.empty()) return std::nullopt;
  return signals.rbegin()->first;
}

double Grid::Cell::Share(SignalClass signalClass) const {
  return records == 0 ? 0.0
                      : static_cast<double>(classes[static_cast<std::size_t>(signalClass)]) /
                            static_cast<double>(records);
}

void Grid::Add(const LogRecord& record, SignalClass signalClass, int run, const std::string& time,
               const std::string& plmn, const std::string& lac, const std::string& cid,
               std::optional<double> metricValue) {
  // A record without a position lies in no square.
  if (!record.hasPosition) return;
  int zone = 0;
  bool north = true;
  double easting = 0, northing = 0;
  GeographicLib::UTMUPS::Forward(record.latitude, record.longitude, zone, north, easting, northing);
  const auto column = static_cast<std::int64_t>(std::floor(easting / size_));
  const auto row = static_cast<std::int64_t>(std::floor(northing / size_));
  const auto [entry, added] = cells_.try_emplace(Key{north, zone, row, column});
  Cell& cell = entry->second;
  if (added) {
    cell.zone = zone;
    cell.north = north;
    cell.column = column;
    cell.row = row;
    cell.name = Name(cell);
  }
  ++cell.records;
  // Runs are counted upwards as the records come, so a new one is a new number.
  if (run != cell.lastRun) {
    ++cell.runs;
    cell.lastRun = run;
  }
  // No service is counted by its class; its 0 dBm is no level.
  if (record.signalDbm && signalClass != SignalClass::NoService) {
    ++cell.signals[static_cast<std::int16_t>(*record.signalDbm)];
    ++cell.withSignal;
  }
  ++cell.classes[static_cast<std::size_t>(signalClass)];
  if (metricValue) {
    ++cell.metricTenths[static_cast<std::int32_t>(std::lround(*metricValue * 10))];
    ++cell.withMetric;
  }
  if (record.columns == 8) {
    const std::string radio = plmn + "/" + lac + "/" + cid;
    if (std::find(cell.radioCells.begin(), cell.radioCells.end(), radio) == cell.radioCells.end()) {
      // Past the bound only a count: telling new from seen would need them all.
      if (cell.radioCells.size() < kMaxRadioCells) {
        cell.radioCells.push_back(radio);
      } else {
        ++cell.moreRadioCells;
      }
    }
  }
  // The latest time among the square's records that have one; empty when none has.
  if (record.time && (cell.lastTime.empty() || record.seconds >= cell.lastSeconds)) {
    cell.lastSeconds = record.seconds;
    cell.lastTime = time;
  }
}

std::vector<const Grid::Cell*> Grid::Cells() const {
  std::vector<const Cell*> cells;
  cells.reserve(cells_.size());
  for (const auto& entry : cells_) cells.push_back(&entry.second);
  return cells;
}

std::array<LonLat, 5> Grid::Ring(const Cell& cell) const {
  const double x0 = static_cast<double>(cell.column) * size_, x1 = x0 + size_;
  const double y0 = static_cast<double>(cell.row) * size_, y1 = y0 + size_;
  std::array<LonLat, 5> ring{
      GridPoint(cell.zone, cell.north, x0, y0), GridPoint(cell.zone, cell.north, x1, y0),
      GridPoint(cell.zone, cell.north, x1, y1), GridPoint(cell.zone, cell.north, x0, y1)};
  // A square across the antimeridian keeps its corners together.
  for (LonLat& corner : ring) {
    if (corner.lon - ring[0].lon > 180) corner.lon -= 360;
    if (corner.lon - ring[0].lon < -180) corner.lon += 360;
  }
  ring[4] = ring[0];
  return ring;
}

std::string PolygonWkt(const std::array<LonLat, 5>& ring) {
  std::string wkt = "POLYGON ((";
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (i > 0) wkt += ", ";
    wkt += DegreesText(ring[i].lon) + " " + DegreesText(ring[i].lat);
  }
  return wkt + "))";
}

}  // namespace ostrel::map
