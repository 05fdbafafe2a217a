#include <set>
#include <string>

#include "BaseName.h"
#include "JoinedColumns.h"
#include "KmlGrid.h"
#include "MapWriter.h"
#include "XmlWriter.h"

namespace ostrel::map {
namespace {

// KML writes colours as aabbggrr: "#1a9850" becomes "ff50981a".
std::string KmlColour(std::string_view rgb) {
  return "ff" + std::string(rgb.substr(5, 2)) + std::string(rgb.substr(3, 2)) +
         std::string(rgb.substr(1, 2));
}

// A Document with one shared style per class, the legend (each class with its
// colour and range) as the Document's description, and a Folder per input
// file holding its records as time-stamped placemarks.
class KmlWriter final : public MapWriter {
 public:
  KmlWriter(std::ostream& out, const Thresholds& thresholds) : xml_(out), thresholds_(thresholds) {
    xml_.Start("kml", {{"xmlns", "http://www.opengis.net/kml/2.2"}});
    xml_.Line();
    xml_.Start("Document");
    xml_.Line();
    // KML's schema wants the description before the styles.
    xml_.Element("name", "ostrel-map");
    xml_.Line();
    std::string legend = "Signal classes (" + thresholds.source + "):";
    for (SignalClass c : kAllClasses) {
      legend += "\n" + std::string(ClassLabel(c)) + " (" + std::string(ClassColour(c)) +
                "): " + ClassRangeText(thresholds, c);
    }
    xml_.Element("description", legend);
    xml_.Line();
    for (SignalClass c : kAllClasses) {
      xml_.Start("Style", {{"id", ClassName(c)}});
      xml_.Start("IconStyle");
      xml_.Element("color", KmlColour(ClassColour(c)));
      xml_.Element("scale", "0.6");
      xml_.Start("Icon");
      xml_.Element("href", "http://maps.google.com/mapfiles/kml/shapes/shaded_dot.png");
      xml_.End();
      xml_.End();
      xml_.End();
      xml_.Line();
    }
  }

  void BeginFile(std::string_view file) override {
    CloseFolder();
    // GIS tools show the folder's name as the layer's: the base name reads
    // well there, the whole name is in the description.
    xml_.Start("Folder");
    xml_.Line();
    xml_.Element("name", FolderName(file));
    xml_.Line();
    xml_.Element("description", file);
    xml_.Line();
    folderOpen_ = true;
  }

  void Write(const MapPoint& point) override {
    const LogRecord& r = point.record;
    // A placemark needs a place; one without a time is named by its line.
    if (!r.hasPosition) return;
    xml_.Start("Placemark");
    if (r.time) {
      xml_.Element("name", point.time);
      xml_.Start("TimeStamp");
      xml_.Element("when", point.time);
      xml_.End();
    } else {
      xml_.Element("name", "line " + std::to_string(r.line));
    }
    xml_.Element("styleUrl", "#" + std::string(ClassName(point.signalClass)));
    xml_.Start("ExtendedData");
    const auto add = [&](std::string_view name, std::string_view value) {
      xml_.Start("Data", {{"name", name}});
      xml_.Element("value", value);
      xml_.End();
    };
    if (const auto dbm = MeasuredDbm(point)) add("signal_dbm", std::to_string(*dbm));
    add("signal_class", ClassName(point.signalClass));
    if (r.columns == 8) {
      add("plmn", point.plmn);
      add("lac", point.lac);
      add("cid", point.cid);
    }
    add("file", point.file);
    add("line", std::to_string(r.line));
    // The joined radio values the record has, by the radio log's names.
    const auto columns = JoinedColumns();
    const auto values = JoinedValues(point.radio);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!values[i].empty()) add(columns[i].name, values[i]);
    }
    xml_.End();
    xml_.Start("Point");
    xml_.Element("coordinates", DegreesText(r.longitude) + "," + DegreesText(r.latitude));
    xml_.End();
    xml_.End();
    xml_.Line();
  }

  void WriteGrid(const Grid& grid) override {
    CloseFolder();
    WriteKmlGrid(xml_, grid, thresholds_);
  }

  void Finish(const Summary&) override {
    CloseFolder();
    xml_.End();  // Document
    xml_.Line();
    xml_.End();  // kml
    xml_.Finish();
  }

 private:
  // The base name, or where another file had it, as much more of the path
  // as tells the two apart ("ublox/network.log" after "network.log").
  std::string FolderName(std::string_view file) {
    std::string_view name = BaseName(file);
    while (used_.count(std::string(name)) > 0 && name.size() < file.size()) {
      // One folder more: back past the separator to the one before it.
      const std::size_t start = file.size() - name.size();
      const std::size_t before =
          start >= 2 ? file.find_last_of("/\\", start - 2) : std::string_view::npos;
      name = file.substr(before == std::string_view::npos ? 0 : before + 1);
    }
    std::string unique(name);
    for (int n = 2; used_.count(unique) > 0; ++n) {
      unique = std::string(name) + " (" + std::to_string(n) + ")";
    }
    used_.insert(unique);
    return unique;
  }

  void CloseFolder() {
    if (folderOpen_) {
      xml_.End();
      xml_.Line();
    }
    folderOpen_ = false;
  }

  XmlWriter xml_;
  Thresholds thresholds_;
  bool folderOpen_ = false;
  std::set<std::string> used_;  // folder names given so far
};

}  // namespace

std::unique_ptr<MapWriter> MakeKmlWriter(std::ostream& out, const Thresholds& thresholds) {
  return std::make_unique<KmlWriter>(out, thresholds);
}

}  // namespace ostrel::map
