#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "LeafletAssets.h"
#include "MapWriter.h"

namespace ostrel::map {
namespace {

// JSON inside a <script> element: "</script>" or "<!--" in a text would end
// or bend the element, so every "<" (found only inside strings) is written as
// its JSON escape.
std::string ScriptJson(const nlohmann::ordered_json& value) {
  std::string text = value.dump();
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

constexpr std::string_view kPageStyle = R"(
html, body { margin: 0; font-family: sans-serif; }
h1 { font-size: 1.2em; margin: 0.5em 1em; }
#map { height: 70vh; background: #dde3e8; }
#legend { margin: 0.5em 1em; }
#legend span.swatch { display: inline-block; width: 0.9em; height: 0.9em; border: 1px solid #333;
  border-radius: 50%; margin: 0 0.3em 0 1em; vertical-align: middle; }
#summary { margin: 0.5em 1em; }
table.values td { padding: 0 0.4em; }
)";

// Script errors are noted on the page itself, so that a headless browser can
// tell a page that drew from one that failed.
constexpr std::string_view kErrorTrap =
    "window.addEventListener('error', function (e) { document.documentElement.setAttribute("
    "'data-script-error', String(e.message)); });";

constexpr std::string_view kPageScript = R"(
(function () {
  var map = L.map('map', {preferCanvas: true});
  // Tiles when online; offline the map keeps its plain background.
  L.tileLayer('https://tile.openstreetmap.org/{z}/{x}/{y}.png', {
    maxZoom: 19,
    attribution: '&copy; OpenStreetMap contributors'
  }).addTo(map);
  function popup(values) {
    var table = document.createElement('table');
    table.className = 'values';
    Object.keys(values).forEach(function (key) {
      if (values[key] === null) return;
      var row = table.insertRow();
      row.insertCell().textContent = key;
      row.insertCell().textContent = String(values[key]);
    });
    return table;
  }
  var bounds = [];
  points.forEach(function (p) {
    L.circleMarker([p[0], p[1]], {
      radius: 6, weight: 1, color: '#333333', fillColor: classes[p[2]].colour, fillOpacity: 1
    }).bindPopup(function () { return popup(p[3]); }).addTo(map);
    bounds.push([p[0], p[1]]);
  });
  if (bounds.length > 0) {
    map.fitBounds(bounds, {padding: [30, 30], maxZoom: 17});
  } else {
    map.setView([0, 0], 2);
  }
  var legend = document.getElementById('legend');
  classes.forEach(function (c) {
    var swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = c.colour;
    legend.appendChild(swatch);
    legend.appendChild(document.createTextNode(c.name + ' (' + c.range + ')'));
  });
  document.getElementById('summary').textContent = summary;
  document.documentElement.setAttribute('data-points', String(points.length));
})();
)";

std::string RangeText(const Thresholds& t, SignalClass c) {
  const auto& l = t.lowest;
  switch (c) {
    case SignalClass::Excellent:
      return std::to_string(l[0]) + " dBm and above";
    case SignalClass::Good:
      return std::to_string(l[1]) + " to " + std::to_string(l[0] - 1) + " dBm";
    case SignalClass::Fair:
      return std::to_string(l[2]) + " to " + std::to_string(l[1] - 1) + " dBm";
    case SignalClass::Poor:
      return std::to_string(l[3]) + " to " + std::to_string(l[2] - 1) + " dBm";
    case SignalClass::Dead:
      return "below " + std::to_string(l[3]) + " dBm";
    case SignalClass::Unknown:
      break;
  }
  return "no signal value";
}

// One page that works offline: Leaflet inlined, the points as a script array
// written as they stream past, the summary below the map. Every text from the
// logs reaches the page as JSON and is put in with textContent, never as
// markup.
class HtmlWriter final : public MapWriter {
 public:
  HtmlWriter(std::ostream& out, const Thresholds& thresholds) : out_(out) {
    nlohmann::ordered_json classes = nlohmann::ordered_json::array();
    for (SignalClass c : kAllClasses) {
      classes.push_back({{"name", ClassName(c)},
                         {"colour", ClassColour(c)},
                         {"range", RangeText(thresholds, c)}});
    }
    out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         << "<title>ostrel-map</title>\n<script>" << kErrorTrap << "</script>\n<style>\n"
         << kLeafletStyle << kPageStyle << "</style>\n<script>\n"
         << kLeafletScript << "\n</script>\n</head>\n<body>\n<h1>Signal along the drive</h1>\n"
         << "<div id=\"map\"></div>\n<div id=\"legend\"></div>\n<pre id=\"summary\"></pre>\n"
         << "<script>\nvar classes = " << ScriptJson(classes) << ";\nvar points = [";
  }

  void Write(const MapPoint& point) override {
    const LogRecord& r = point.record;
    // The map shows places: a record without one has no marker.
    if (!r.hasPosition) return;
    nlohmann::ordered_json values;
    values["time"] = r.time ? nlohmann::ordered_json(point.time) : nullptr;
    values["signal_dbm"] = r.signalDbm ? nlohmann::ordered_json(*r.signalDbm) : nullptr;
    values["class"] = ClassName(point.signalClass);
    const bool cell = r.columns == 8;
    values["plmn"] = cell ? nlohmann::ordered_json(point.plmn) : nullptr;
    values["lac"] = cell ? nlohmann::ordered_json(point.lac) : nullptr;
    values["cid"] = cell ? nlohmann::ordered_json(point.cid) : nullptr;
    values["file"] = point.file;
    values["line"] = r.line;
    const nlohmann::ordered_json entry = {RoundedDegrees(r.latitude), RoundedDegrees(r.longitude),
                                          static_cast<int>(point.signalClass), std::move(values)};
    out_ << (first_ ? "\n" : ",\n") << ScriptJson(entry);
    first_ = false;
  }

  void Finish(const Summary& summary) override {
    std::ostringstream text;
    summary.Print(text);
    out_ << "\n];\nvar summary = " << ScriptJson(text.str()) << ";\n</script>\n<script>"
         << kPageScript << "</script>\n</body>\n</html>\n";
    out_.flush();
  }

 private:
  std::ostream& out_;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<MapWriter> MakeHtmlWriter(std::ostream& out, const Thresholds& thresholds) {
  return std::make_unique<HtmlWriter>(out, thresholds);
}

}  // namespace ostrel::map
