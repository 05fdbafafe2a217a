#include "Grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "MapWriter.h"

namespace ostrel::map {
namespace {

constexpr double kRadians = std::numbers::pi / 180;

}  // namespace

EqualAreaProjection::EqualAreaProjection(LonLat centre)
    : lon0_(centre.lon * kRadians),
      sinLat0_(std::sin(centre.lat * kRadians)),
      cosLat0_(std::cos(centre.lat * kRadians)) {}

std::pair<double, double> EqualAreaProjection::Forward(LonLat point) const {
  const double lat = point.lat * kRadians;
  const double dLon = point.lon * kRadians - lon0_;
  const double sinLat = std::sin(lat), cosLat = std::cos(lat);
  const double denominator = 1 + sinLat0_ * sinLat + cosLat0_ * cosLat * std::cos(dLon);
  // Only the point opposite the centre has none; no drive reaches it.
  const double k = denominator > 1e-12 ? std::sqrt(2 / denominator) : 0;
  return {kRadius * k * cosLat * std::sin(dLon),
          kRadius * k * (cosLat0_ * sinLat - sinLat0_ * cosLat * std::cos(dLon))};
}

LonLat EqualAreaProjection::Inverse(double x, double y) const {
  const double rho = std::hypot(x, y);
  if (rho == 0) return {lon0_ / kRadians, std::asin(sinLat0_) / kRadians};
  const double c = 2 * std::asin(std::min(1.0, rho / (2 * kRadius)));
  const double sinC = std::sin(c), cosC = std::cos(c);
  const double lat = std::asin(std::clamp(cosC * sinLat0_ + y * sinC * cosLat0_ / rho, -1.0, 1.0));
  double lon = lon0_ + std::atan2(x * sinC, rho * cosLat0_ * cosC - y * sinLat0_ * sinC);
  // Back into -180..180 for a grid across the antimeridian.
  if (lon > std::numbers::pi) lon -= 2 * std::numbers::pi;
  if (lon < -std::numbers::pi) lon += 2 * std::numbers::pi;
  return {lon / kRadians, lat / kRadians};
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
               const std::string& plmn, const std::string& lac, const std::string& cid) {
  // A record without a position lies in no square.
  if (!record.hasPosition) return;
  const LonLat where{record.longitude, record.latitude};
  if (!projection_) projection_.emplace(where);
  const auto [x, y] = projection_->Forward(where);
  const auto column = static_cast<std::int64_t>(std::floor(x / size_));
  const auto row = static_cast<std::int64_t>(std::floor(y / size_));
  Cell& cell = cells_[{row, column}];
  cell.column = column;
  cell.row = row;
  ++cell.records;
  // Runs are counted upwards as the records come, so a new one is a new number.
  if (run != cell.lastRun) {
    ++cell.runs;
    cell.lastRun = run;
  }
  if (record.signalDbm) {
    ++cell.signals[static_cast<std::int16_t>(*record.signalDbm)];
    ++cell.withSignal;
  }
  ++cell.classes[static_cast<std::size_t>(signalClass)];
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
  const LonLat southWest = projection_->Inverse(x0, y0);
  return {southWest, projection_->Inverse(x1, y0), projection_->Inverse(x1, y1),
          projection_->Inverse(x0, y1), southWest};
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
