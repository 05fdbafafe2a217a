#include "KmlGrid.h"

#include <cmath>
#include <string>

#include "MapWriter.h"
#include "XmlFragment.h"

namespace ostrel::map {

void WriteKmlGrid(std::ostream& out, const Grid& grid, const Thresholds& thresholds) {
  XmlFragment xml;
  out << "<Folder>\n";
  xml.Element("name", "grid");
  xml.PrintTo(out);
  for (const Grid::Cell* cell : grid.Cells()) {
    const auto median = cell->MedianDbm();
    // A median between two values (an even count) is classed by its lower side.
    const SignalClass signalClass = thresholds.Classify(
        median ? std::optional<int>(static_cast<int>(std::floor(*median))) : std::nullopt);
    const std::string_view rgb = ClassColour(signalClass);
    // KML's aabbggrr, half transparent inside, opaque at the edge.
    const std::string bgr = std::string(rgb.substr(5, 2)) + std::string(rgb.substr(3, 2)) +
                            std::string(rgb.substr(1, 2));

    auto* placemark = xml.Element("Placemark");
    xml.Element("name", std::to_string(cell->records) + (cell->Single() ? " record" : " records"),
                placemark);
    auto* style = xml.Element("Style", {}, placemark);
    xml.Element("color", "ff" + bgr, xml.Element("LineStyle", {}, style));
    xml.Element("color", "80" + bgr, xml.Element("PolyStyle", {}, style));
    auto* data = xml.Element("ExtendedData", {}, placemark);
    const auto add = [&](std::string_view name, std::string_view value) {
      auto* entry = xml.Element("Data", {}, data);
      xml.Attribute(entry, "name", name);
      xml.Element("value", value, entry);
    };
    add("kind", "grid");
    add("records", std::to_string(cell->records));
    add("runs", std::to_string(cell->runs));
    add("single", cell->Single() ? "true" : "false");
    if (median) {
      std::string text = std::to_string(*median);
      text.erase(text.find_last_not_of('0') + 1);
      if (text.ends_with('.')) text.pop_back();
      add("median_dbm", text);
      add("min_dbm", std::to_string(*cell->MinDbm()));
      add("max_dbm", std::to_string(*cell->MaxDbm()));
    }
    for (SignalClass c : kAllClasses) {
      add("share_" + std::string(ClassName(c)), DegreesText(cell->Share(c)).substr(0, 6));
    }
    std::string cells;
    for (const std::string& radio : cell->radioCells) cells += (cells.empty() ? "" : " ") + radio;
    if (cell->moreRadioCells > 0) cells += " and " + std::to_string(cell->moreRadioCells) + " more";
    if (!cells.empty()) add("cells", cells);
    if (!cell->lastTime.empty()) add("last_time", cell->lastTime);
    std::string coordinates;
    for (const LonLat& corner : grid.Ring(*cell)) {
      if (!coordinates.empty()) coordinates += ' ';
      coordinates += DegreesText(corner.lon) + "," + DegreesText(corner.lat);
    }
    auto* polygon = xml.Element("Polygon", {}, placemark);
    auto* ring = xml.Element("LinearRing", {}, xml.Element("outerBoundaryIs", {}, polygon));
    xml.Element("coordinates", coordinates, ring);
    xml.PrintTo(out);
  }
  out << "</Folder>\n";
}

}  // namespace ostrel::map
