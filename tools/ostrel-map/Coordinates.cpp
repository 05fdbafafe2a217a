/*
 * Turns a log's coordinate text into signed decimal degrees. Both public functions call Parse with
 * their own digit count, letters and limit; Parse takes the last character off as the hemisphere
 * and hands the rest to DegreesAndMinutes. A text that fails a check on the way comes back as
 * nullopt, with no partial value.
 */
#include "Coordinates.h"

#include <cmath>
#include <cstddef>

namespace ostrel::map {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// degrees * 100 + minutes, the decimal point optional; `maxWhole` digits
// before it at most (the minutes take two of them).
std::optional<double> DegreesAndMinutes(std::string_view text, std::size_t maxWhole) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  // The last two digits are the minutes, so three is the least that leaves a degree: 807 reads as
  // 8 degrees 7 minutes.
  if (whole.size() < 3 || whole.size() > maxWhole) return std::nullopt;
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  double degrees = 0;
  for (char c : whole.substr(0, whole.size() - 2)) {
    if (!IsDigit(c)) return std::nullopt;
    degrees = degrees * 10 + (c - '0');
  }
  double minutes = 0;
  for (char c : whole.substr(whole.size() - 2)) {
    if (!IsDigit(c)) return std::nullopt;
    minutes = minutes * 10 + (c - '0');
  }
  double scale = 0.1;
  for (char c : fraction) {
    if (!IsDigit(c)) return std::nullopt;
    minutes += (c - '0') * scale;
    scale /= 10;
  }
  if (minutes >= 60) return std::nullopt;
  return degrees + minutes / 60;
}

std::optional<double> Parse(std::string_view column, std::size_t maxWhole, char positive,
                            char negative, double limit) {
  if (column.size() < 2) return std::nullopt;
  const char hemisphere = column.back();
  if (hemisphere != positive && hemisphere != negative) return std::nullopt;
  auto value = DegreesAndMinutes(column.substr(0, column.size() - 1), maxWhole);
  // The limit is tested on the finished value, so 9000.000N passes as 90 while 9000.600N, 90.01
  // degrees, does not.
  if (!value || *value > limit) return std::nullopt;
  // No "-0" for a point on the equator or the prime meridian.
  return hemisphere == negative && *value != 0 ? -*value : *value;
}

}  // namespace

std::optional<double> ParseLatitude(std::string_view column) {
  return Parse(column, 4, 'N', 'S', 90);
}

std::optional<double> ParseLongitude(std::string_view column) {
  return Parse(column, 5, 'E', 'W', 180);
}

}  // namespace ostrel::map
