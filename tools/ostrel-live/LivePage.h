#pragma once

#include <string>
#include <string_view>

#include "SignalClasses.h"

namespace ostrel::live {

// The page: ostrel-map's map page (Leaflet, map-page.js, its style sheet)
// fed from the record stream by live-page.js instead of from records written
// into it, with the panel of current values above the map. Everything is
// inlined: the page loads nothing but the stream, and tiles only when a tile
// source is given.
std::string LivePageHtml(const map::Thresholds& thresholds, std::string_view logName,
                         std::string_view tiles, double staleSeconds);

}  // namespace ostrel::live
