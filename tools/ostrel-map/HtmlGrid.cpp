#include "HtmlGrid.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "MapWriter.h"

namespace ostrel::map {
namespace {

constexpr std::string_view kAddGrid = R"(
function addGrid(map, popup) {
  var layer = L.layerGroup();
  grid.forEach(function (g) {
    L.polygon(g.ring, {weight: 1, color: g.colour, fillColor: g.colour, fillOpacity: 0.35})
      .bindPopup(function () { return popup(g.values); }).addTo(layer);
  });
  layer.addTo(map);
  L.control.layers(null, {'grid': layer}).addTo(map);
  document.documentElement.setAttribute('data-grid', String(grid.length));
}
)";

}  // namespace

std::string HtmlGridScript(const Grid& grid, const Thresholds& thresholds) {
  nlohmann::ordered_json squares = nlohmann::ordered_json::array();
  for (const Grid::Cell* cell : grid.Cells()) {
    const auto median = cell->MedianDbm();
    const SignalClass signalClass = thresholds.Classify(
        median ? std::optional<int>(static_cast<int>(std::floor(*median))) : std::nullopt);
    nlohmann::ordered_json ring = nlohmann::ordered_json::array();
    for (const LonLat& corner : grid.Ring(*cell)) {
      ring.push_back({RoundedDegrees(corner.lat), RoundedDegrees(corner.lon)});
    }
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
    if (c == '<') {
      script += "\\u003c";
    } else {
      script += c;
    }
  }
  return script + ";" + std::string(kAddGrid);
}

}  // namespace ostrel::map
