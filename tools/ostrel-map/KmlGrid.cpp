/*
 * Each square is written straight to the caller's XmlWriter as it is visited, so nothing is kept
 * between squares. Its median picks a class, which picks the colour; the figures and the outline
 * follow. Every Start here is paired with an End, so the writer returns to the element it was in.
 * KmlWriter closes its open file folder before the call, which keeps this folder beside the
 * others.
 */
#include "KmlGrid.h"

#include <cmath>
#include <string>

#include "MapWriter.h"

namespace ostrel::map {

void WriteKmlGrid(XmlWriter& xml, const Grid& grid, const Thresholds& thresholds) {
  xml.Start("Folder");
  xml.Line();
  xml.Element("name", "grid");
  xml.Line();
  for (const Grid::Cell* cell : grid.Cells()) {
    // Floor matters below zero: -94.5 becomes -95, where the cast alone would give -94. Without a
    // median, Classify gets nullopt.
    const auto median = cell->MedianDbm();
    // A median between two values (an even count) is classed by its lower side.
    const SignalClass signalClass = thresholds.Classify(
        median ? std::optional<int>(static_cast<int>(std::floor(*median))) : std::nullopt);
    const std::string_view rgb = ClassColour(signalClass);
    // KML's aabbggrr, half transparent inside, opaque at the edge.
    const std::string bgr = std::string(rgb.substr(5, 2)) + std::string(rgb.substr(3, 2)) +
                            std::string(rgb.substr(1, 2));

    // KML's schema fixes this order: name, Style, ExtendedData, then the geometry.
    xml.Start("Placemark");
    xml.Element("name", std::to_string(cell->records) + (cell->Single() ? " record" : " records"));
    xml.Start("Style");
    xml.Start("LineStyle");
    xml.Element("color", "ff" + bgr);
    xml.End();
    xml.Start("PolyStyle");
    xml.Element("color", "80" + bgr);
    xml.End();
    xml.End();
    xml.Start("ExtendedData");
    const auto add = [&](std::string_view name, std::string_view value) {
      xml.Start("Data", {{"name", name}});
      xml.Element("value", value);
      xml.End();
    };
    add("kind", "grid");
    add("square", cell->name);
    add("records", std::to_string(cell->records));
    add("runs", std::to_string(cell->runs));
    add("single", cell->Single() ? "true" : "false");
    if (median) {
      // to_string gives six decimals: "-94.500000" is trimmed to "-94.5", and "-90.000000" to
      // "-90." and then "-90".
      std::string text = std::to_string(*median);
      text.erase(text.find_last_not_of('0') + 1);
      if (text.ends_with('.')) text.pop_back();
      add("median_dbm", text);
      add("min_dbm", std::to_string(*cell->MinDbm()));
      add("max_dbm", std::to_string(*cell->MaxDbm()));
    }
    for (SignalClass c : kAllClasses) {
      // Keeps at most six characters, such as "0.3333".
      add("share_" + std::string(ClassName(c)), DegreesText(cell->Share(c)).substr(0, 6));
    }
    std::string cells;
    for (const std::string& radio : cell->radioCells) cells += (cells.empty() ? "" : " ") + radio;
    if (cell->moreRadioCells > 0) cells += " and " + std::to_string(cell->moreRadioCells) + " more";
    if (!cells.empty()) add("cells", cells);
    if (!cell->lastTime.empty()) add("last_time", cell->lastTime);
    std::string coordinates;
    // Nothing is added to the corners, so the repeated first corner that a LinearRing needs must
    // come from Ring.
    for (const LonLat& corner : grid.Ring(*cell)) {
      if (!coordinates.empty()) coordinates += ' ';
      coordinates += DegreesText(corner.lon) + "," + DegreesText(corner.lat);
    }
    xml.End();  // ExtendedData
    xml.Start("Polygon");
    xml.Start("outerBoundaryIs");
    xml.Start("LinearRing");
    xml.Element("coordinates", coordinates);
    xml.End();
    xml.End();
    xml.End();
    xml.End();  // Placemark
    xml.Line();
  }
  xml.End();
  xml.Line();
}

}  // namespace ostrel::map
