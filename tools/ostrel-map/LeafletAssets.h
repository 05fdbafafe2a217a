#pragma once

#include <string_view>

namespace ostrel::map {

// Leaflet's script and style sheet, copied in from the system's copy when the
// tool is built, so that the page needs nothing from the network but tiles.
extern const std::string_view kLeafletScript;
extern const std::string_view kLeafletStyle;
// The page's own script and style sheet (page/map-page.js, page/map-page.css).
extern const std::string_view kMapPageScript;
extern const std::string_view kMapPageStyle;

}  // namespace ostrel::map
