#pragma once

#include <optional>
#include <string_view>

namespace ostrel::map {

// The log's coordinate columns, the receiver's texts with the hemisphere
// letter joined on:
//   4807.038N   ddmm.mmm + N or S    -> 48.1173
//   01131.000E  dddmm.mmm + E or W   -> 11.516666...
// South and west give negative degrees. Receivers that drop the leading zero
// of the degrees are taken too; minutes of 60 or more, a missing or foreign
// hemisphere letter, or degrees beyond 90 (180) give nothing.
std::optional<double> ParseLatitude(std::string_view column);
std::optional<double> ParseLongitude(std::string_view column);

}  // namespace ostrel::map
