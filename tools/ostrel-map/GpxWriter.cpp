#include <string>

#include "MapWriter.h"
#include "XmlFragment.h"

namespace ostrel::map {
namespace {

// The project's own namespace for the radio values in <extensions>.
constexpr std::string_view kExtensionNamespace = "urn:ostrel:gpx-extensions:1";

// GPX 1.1: one track, one segment per run of the program, <time> on every
// point whose time is known, the radio values under the project's namespace
// (a record without a position has no point to be):
//   <trkpt lat="48.1173000" lon="11.5166667"><time>1994-03-23T12:35:19Z</time>
//    <extensions><ostrel:signal_dbm>-85</ostrel:signal_dbm>...</extensions></trkpt>
class GpxWriter final : public MapWriter {
 public:
  explicit GpxWriter(std::ostream& out) : out_(out) {
    out_
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<gpx version=\"1.1\" creator=\"ostrel-map\" xmlns=\"http://www.topografix.com/GPX/1/1\""
        << " xmlns:ostrel=\"" << kExtensionNamespace << "\">\n<trk><name>ostrel-map</name>\n";
  }

  void Write(const MapPoint& point) override {
    if (!point.record.hasPosition) return;
    if (point.run != run_) {
      if (run_ != 0) out_ << "</trkseg>\n";
      out_ << "<trkseg>\n";
      run_ = point.run;
    }
    const LogRecord& r = point.record;
    auto* trkpt = xml_.Element("trkpt");
    xml_.Attribute(trkpt, "lat", DegreesText(r.latitude));
    xml_.Attribute(trkpt, "lon", DegreesText(r.longitude));
    if (r.time) xml_.Element("time", point.time, trkpt);
    auto* extensions = xml_.Element("extensions", {}, trkpt);
    if (r.signalDbm) xml_.Element("ostrel:signal_dbm", std::to_string(*r.signalDbm), extensions);
    xml_.Element("ostrel:signal_class", ClassName(point.signalClass), extensions);
    if (r.columns == 8) {
      xml_.Element("ostrel:plmn", point.plmn, extensions);
      xml_.Element("ostrel:lac", point.lac, extensions);
      xml_.Element("ostrel:cid", point.cid, extensions);
    }
    xml_.Element("ostrel:file", point.file, extensions);
    xml_.Element("ostrel:line", std::to_string(r.line), extensions);
    xml_.PrintTo(out_);
  }

  void Finish(const Summary&) override {
    if (run_ != 0) out_ << "</trkseg>\n";
    out_ << "</trk>\n</gpx>\n";
    out_.flush();
  }

 private:
  std::ostream& out_;
  XmlFragment xml_;
  int run_ = 0;
};

}  // namespace

std::unique_ptr<MapWriter> MakeGpxWriter(std::ostream& out) {
  return std::make_unique<GpxWriter>(out);
}

}  // namespace ostrel::map
