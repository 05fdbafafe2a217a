#include <nlohmann/json.hpp>

#include "Grid.h"
#include "JoinedColumns.h"
#include "MapWriter.h"

namespace ostrel::map {
namespace {

// An RFC 7946 FeatureCollection of points, longitude first. The collection's
// frame is written by hand so that no more than one feature is held at a
// time; each feature is built and serialised by the JSON library, which does
// the escaping.
class GeoJsonWriter final : public MapWriter {
 public:
  GeoJsonWriter(std::ostream& out, bool radioColumns) : out_(out), radioColumns_(radioColumns) {
    out_ << "{\"type\":\"FeatureCollection\",\"features\":[";
  }

  void Write(const MapPoint& point) override {
    const LogRecord& r = point.record;
    nlohmann::ordered_json properties;
    properties["time"] = r.time ? nlohmann::ordered_json(point.time) : nullptr;
    const auto dbm = MeasuredDbm(point);
    properties["signal_dbm"] = dbm ? nlohmann::ordered_json(*dbm) : nullptr;
    properties["signal_class"] = ClassName(point.signalClass);
    const bool cell = r.columns == 8;
    properties["plmn"] = cell ? nlohmann::ordered_json(point.plmn) : nullptr;
    properties["lac"] = cell ? nlohmann::ordered_json(point.lac) : nullptr;
    properties["cid"] = cell ? nlohmann::ordered_json(point.cid) : nullptr;
    properties["run"] = point.run;
    properties["file"] = point.file;
    properties["line"] = r.line;
    if (radioColumns_) AddJoined(properties, point.radio);
    nlohmann::ordered_json feature;
    feature["type"] = "Feature";
    // A record without a position is an unlocated feature (RFC 7946 3.2).
    if (r.hasPosition) {
      feature["geometry"] = {
          {"type", "Point"},
          {"coordinates", {RoundedDegrees(r.longitude), RoundedDegrees(r.latitude)}}};
    } else {
      feature["geometry"] = nullptr;
    }
    feature["properties"] = std::move(properties);
    out_ << (first_ ? "\n" : ",\n") << feature.dump();
    first_ = false;
  }

  // The grid's squares as polygons beside the points, told apart by
  // "kind": "grid" (points carry no kind).
  void WriteGrid(const Grid& grid) override {
    for (const Grid::Cell* cell : grid.Cells()) {
      nlohmann::ordered_json properties;
      properties["kind"] = "grid";
      properties["square"] = cell->name;
      properties["records"] = cell->records;
      properties["runs"] = cell->runs;
      properties["single"] = cell->Single();
      const auto median = cell->MedianDbm();
      const auto low = cell->MinDbm();
      const auto high = cell->MaxDbm();
      properties["median_dbm"] = median ? nlohmann::ordered_json(*median) : nullptr;
      properties["min_dbm"] = low ? nlohmann::ordered_json(*low) : nullptr;
      properties["max_dbm"] = high ? nlohmann::ordered_json(*high) : nullptr;
      for (SignalClass c : kAllClasses) {
        properties["share_" + std::string(ClassName(c))] = cell->Share(c);
      }
      properties["cells"] = cell->radioCells;
      properties["more_cells"] = cell->moreRadioCells;
      // Empty when none of its records has a time.
      properties["last_time"] =
          cell->lastTime.empty() ? nullptr : nlohmann::ordered_json(cell->lastTime);
      nlohmann::ordered_json ring = nlohmann::ordered_json::array();
      for (const LonLat& corner : grid.Ring(*cell)) {
        ring.push_back({RoundedDegrees(corner.lon), RoundedDegrees(corner.lat)});
      }
      nlohmann::ordered_json rings = nlohmann::ordered_json::array();
      rings.push_back(std::move(ring));
      nlohmann::ordered_json feature;
      feature["type"] = "Feature";
      feature["geometry"] = {{"type", "Polygon"}, {"coordinates", std::move(rings)}};
      feature["properties"] = std::move(properties);
      out_ << (first_ ? "\n" : ",\n") << feature.dump();
      first_ = false;
    }
  }

  // Numbers as JSON numbers, texts as strings, null where the record has
  // no value.
  static void AddJoined(nlohmann::ordered_json& properties, const JoinedRadio& radio) {
    const auto columns = JoinedColumns();
    const auto values = JoinedValues(radio);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::string& value = values[i];
      auto& property = properties[std::string(columns[i].name)];
      const auto whole = IsIntegerColumn(columns[i]) ? WholeValue(value) : std::nullopt;
      const auto real = IsNumberColumn(columns[i]) ? RealValue(value) : std::nullopt;
      if (value.empty()) {
        property = nullptr;
      } else if (whole) {
        property = *whole;
      } else if (real) {
        property = *real;
      } else {
        property = value;
      }
    }
  }

  void Finish(const Summary&) override {
    out_ << "\n]}\n";
    out_.flush();
  }

 private:
  std::ostream& out_;
  bool radioColumns_ = false;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<MapWriter> MakeGeoJsonWriter(std::ostream& out, bool radioColumns) {
  return std::make_unique<GeoJsonWriter>(out, radioColumns);
}

}  // namespace ostrel::map
