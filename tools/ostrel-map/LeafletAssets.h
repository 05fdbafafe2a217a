#pragma once

#include <string_view>

namespace ostrel::map {

// Leaflet's script and style sheet, copied in from the system's copy when the
// tool is built, so that the page needs nothing from the network but tiles.
extern const std::string_view kLeafletScript;
extern const std::string_view kLeafletStyle;

}  // namespace ostrel::map
