#include <set>
#include <string>

#include "BaseName.h"
#include "KmlGrid.h"
#include "MapWriter.h"
#include "XmlFragment.h"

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
  KmlWriter(std::ostream& out, const Thresholds& thresholds) : out_(out), thresholds_(thresholds) {
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n";
    // KML's schema wants the description before the styles.
    xml_.Element("name", "ostrel-map");
    auto* description = xml_.Element("description");
    std::string legend = "Signal classes (" + thresholds.source + "):";
    for (SignalClass c : kAllClasses) {
      auto* style = xml_.Element("Style");
      xml_.Attribute(style, "id", ClassName(c));
      auto* icon = xml_.Element("IconStyle", {}, style);
      xml_.Element("color", KmlColour(ClassColour(c)), icon);
      xml_.Element("scale", "0.6", icon);
      auto* href = xml_.Element("Icon", {}, icon);
      xml_.Element("href", "http://maps.google.com/mapfiles/kml/shapes/shaded_dot.png", href);
      legend += "\n" + std::string(ClassLabel(c)) + " (" + std::string(ClassColour(c)) +
                "): " + ClassRangeText(thresholds, c);
    }
    description->value(xml_.Copy(legend), legend.size());
    xml_.PrintTo(out_);
  }

  void BeginFile(std::string_view file) override {
    CloseFolder();
    // GIS tools show the folder's name as the layer's: the base name reads
    // well there, the whole name is in the description.
    out_ << "<Folder>\n";
    xml_.Element("name", FolderName(file));
    xml_.Element("description", file);
    xml_.PrintTo(out_);
    folderOpen_ = true;
  }

  void Write(const MapPoint& point) override {
    const LogRecord& r = point.record;
    // A placemark needs a place; one without a time is named by its line.
    if (!r.hasPosition) return;
    auto* placemark = xml_.Element("Placemark");
    if (r.time) {
      xml_.Element("name", point.time, placemark);
      auto* stamp = xml_.Element("TimeStamp", {}, placemark);
      xml_.Element("when", point.time, stamp);
    } else {
      xml_.Element("name", "line " + std::to_string(r.line), placemark);
    }
    xml_.Element("styleUrl", "#" + std::string(ClassName(point.signalClass)), placemark);
    auto* data = xml_.Element("ExtendedData", {}, placemark);
    const auto add = [&](std::string_view name, std::string_view value) {
      auto* entry = xml_.Element("Data", {}, data);
      xml_.Attribute(entry, "name", name);
      xml_.Element("value", value, entry);
    };
    if (r.signalDbm) add("signal_dbm", std::to_string(*r.signalDbm));
    add("signal_class", ClassName(point.signalClass));
    if (r.columns == 8) {
      add("plmn", point.plmn);
      add("lac", point.lac);
      add("cid", point.cid);
    }
    add("file", point.file);
    add("line", std::to_string(r.line));
    auto* geometry = xml_.Element("Point", {}, placemark);
    xml_.Element("coordinates", DegreesText(r.longitude) + "," + DegreesText(r.latitude), geometry);
    xml_.PrintTo(out_);
  }

  void WriteGrid(const Grid& grid) override {
    CloseFolder();
    WriteKmlGrid(out_, grid, thresholds_);
  }

  void Finish(const Summary&) override {
    CloseFolder();
    out_ << "</Document>\n</kml>\n";
    out_.flush();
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
    if (folderOpen_) out_ << "</Folder>\n";
    folderOpen_ = false;
  }

  std::ostream& out_;
  Thresholds thresholds_;
  XmlFragment xml_;
  bool folderOpen_ = false;
  std::set<std::string> used_;  // folder names given so far
};

}  // namespace

std::unique_ptr<MapWriter> MakeKmlWriter(std::ostream& out, const Thresholds& thresholds) {
  return std::make_unique<KmlWriter>(out, thresholds);
}

}  // namespace ostrel::map
