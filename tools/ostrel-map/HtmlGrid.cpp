/*
 * Turns the summed-up squares of a Grid into JavaScript for a Leaflet map page. Each cell becomes
 * an entry of the global `grid` with its ring, a colour and the figures for its popup, followed by
 * the fixed function addGrid. Nothing is drawn until the page calls addGrid(map, popup) with
 * Leaflet loaded as L; the call returns squareAt, which the page's click handling then asks.
 */
#include "HtmlGrid.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "MapWriter.h"

namespace ostrel::map {
namespace {

// Reads the global `grid`, so that must be declared before the call. A square 2 pixels wide has
// its corners moved 4 times as far from its centre to reach 8; each zoomend works this out afresh
// from the original ring. squareAt tests the corners as drawn, grown or not, and starts from the
// last square, so the later one wins where squares overlap.
constexpr std::string_view kAddGrid = R"(
function addGrid(map, popup) {
  // Zoomed out so far that a square would be smaller than this on the
  // screen, it is drawn this wide around its centre, so that the grid shows
  // at any zoom rather than vanishing under the track.
  var LEAST_PIXELS = 8;
  var layer = L.layerGroup();
  var squares = grid.map(function (g) {
    // Clicks are the page's: it asks squareAt where no record or spot was hit.
    var polygon = L.polygon(g.ring, {weight: 1, color: g.colour, fillColor: g.colour,
                                     fillOpacity: 0.35, smoothFactor: 0, interactive: false});
    polygon.addTo(layer);
    var lat = 0, lon = 0;
    for (var i = 0; i < 4; ++i) { lat += g.ring[i][0] / 4; lon += g.ring[i][1] / 4; }
    return {g: g, polygon: polygon, centre: [lat, lon], grown: 1};
  });
  function fit() {
    var zoom = map.getZoom();
    squares.forEach(function (s) {
      var side = map.project(s.g.ring[0], zoom).distanceTo(map.project(s.g.ring[1], zoom));
      var grown = side > 0 && side < LEAST_PIXELS ? LEAST_PIXELS / side : 1;
      if (grown === s.grown) return;
      s.grown = grown;
      s.polygon.setLatLngs(s.g.ring.map(function (corner) {
        return [s.centre[0] + (corner[0] - s.centre[0]) * grown,
                s.centre[1] + (corner[1] - s.centre[1]) * grown];
      }));
    });
  }
  fit();
  map.on('zoomend', fit);
  layer.addTo(map);
  L.control.layers(null, {'grid': layer}).addTo(map);
  document.documentElement.setAttribute('data-grid', String(grid.length));
  // The square drawn at a point, as a popup; false where there is none.
  return function squareAt(latlng) {
    if (!map.hasLayer(layer)) return false;
    var p = map.latLngToLayerPoint(latlng);
    for (var k = squares.length - 1; k >= 0; --k) {
      var corners = squares[k].polygon.getLatLngs()[0].map(function (c) {
        return map.latLngToLayerPoint(c);
      });
      var inside = true;
      for (var i = 0; i < corners.length && inside; ++i) {
        var a = corners[i], b = corners[(i + 1) % corners.length];
        // Counter-clockwise on the ground is clockwise on the screen.
        inside = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) <= 0;
      }
      if (inside) {
        L.popup().setLatLng(latlng).setContent(popup(squares[k].g.values)).openOn(map);
        return true;
      }
    }
    return false;
  };
}
)";

}  // namespace

std::string HtmlGridScript(const Grid& grid, const Thresholds& thresholds) {
  nlohmann::ordered_json squares = nlohmann::ordered_json::array();
  for (const Grid::Cell* cell : grid.Cells()) {
    const auto median = cell->MedianDbm();
    // Classify takes whole dBm, and an even count can have a median between two: -86 and -85 give
    // -85.5. floor makes that -86, the weaker side, where the cast alone would give -85. The popup
    // keeps the -85.5.
    const SignalClass signalClass = thresholds.Classify(
        median ? std::optional<int>(static_cast<int>(std::floor(*median))) : std::nullopt);
    nlohmann::ordered_json ring = nlohmann::ordered_json::array();
    for (const LonLat& corner : grid.Ring(*cell)) {
      // Leaflet wants latitude first, the reverse of LonLat.
      ring.push_back({RoundedDegrees(corner.lat), RoundedDegrees(corner.lon)});
    }
    // ordered_json keeps the keys in the order they are assigned here.
    nlohmann::ordered_json values;
    values["square"] = cell->name;
    values["records"] = cell->records;
    values["runs"] = cell->runs;
    values["median_dbm"] = median ? nlohmann::ordered_json(*median) : nullptr;
    const auto low = cell->MinDbm();
    const auto high = cell->MaxDbm();
    values["min_dbm"] = low ? nlohmann::ordered_json(*low) : nullptr;
    values["max_dbm"] = high ? nlohmann::ordered_json(*high) : nullptr;
    for (SignalClass c : kAllClasses) {
      const double share = cell->Share(c);
      // Percent to one decimal: 1 record of 3 gives 333.3, rounded to 333, so 33.3. Classes
      // without records get no key.
      if (share > 0) values[std::string(ClassName(c))] = std::round(share * 1000) / 10;
    }
    std::string cells;
    for (const std::string& radio : cell->radioCells) cells += (cells.empty() ? "" : " ") + radio;
    if (cell->moreRadioCells > 0) cells += " and " + std::to_string(cell->moreRadioCells) + " more";
    values["cells"] = cells.empty() ? nullptr : nlohmann::ordered_json(cells);
    // Empty when none of its records has a time.
    values["last_time"] = cell->lastTime.empty() ? nullptr : nlohmann::ordered_json(cell->lastTime);
    squares.push_back({{"ring", std::move(ring)},
                       {"colour", ClassColour(signalClass)},
                       {"values", std::move(values)}});
  }
  std::string script = "var grid = ";
  for (char c : squares.dump()) {
    // In JSON a '<' occurs only inside strings, where the escape reads back as the same character.
    // Left as it is, a "</script>" in a text would end an inline script element early.
    if (c == '<') {
      script += "\\u003c";
    } else {
      script += c;
    }
  }
  return script + ";" + std::string(kAddGrid);
}

}  // namespace ostrel::map
