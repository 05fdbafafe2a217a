#pragma once

#include <string>

#include "Grid.h"
#include "SignalClasses.h"

namespace ostrel::map {

// The grid for the HTML page, as script text to go inside one of the page's
// <script> elements after Leaflet: `var grid = [...]`, one entry per square
// ({ring: [[lat, lon], ...], colour, values: {...}}), and
// `addGrid(map, popup)`, which puts the squares on the map as a layer of
// their own that the layer control can switch off, drawn at least a few
// pixels wide at any zoom, and returns `squareAt(latlng)`, which opens the
// popup of the square drawn there (the page calls it for a click that hit no
// record). `popup(values)` is the page's own function that makes a popup's
// table from an object. Every "<" is written as its JSON escape, so no text
// can end the element.
std::string HtmlGridScript(const Grid& grid, const Thresholds& thresholds);

}  // namespace ostrel::map
