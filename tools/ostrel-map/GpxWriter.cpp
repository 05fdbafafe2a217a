#include <string>

#include "MapWriter.h"
#include "XmlWriter.h"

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
  explicit GpxWriter(std::ostream& out) : xml_(out) {
    xml_.Start("gpx", {{"version", "1.1"},
                       {"creator", "ostrel-map"},
                       {"xmlns", "http://www.topografix.com/GPX/1/1"},
                       {"xmlns:ostrel", kExtensionNamespace}});
    xml_.Line();
    xml_.Start("trk");
    xml_.Element("name", "ostrel-map");
    xml_.Line();
  }

  void Write(const MapPoint& point) override {
    if (!point.record.hasPosition) return;
    if (point.run != run_) {
      if (run_ != 0) EndSegment();
      xml_.Start("trkseg");
      xml_.Line();
      run_ = point.run;
    }
    const LogRecord& r = point.record;
    xml_.Start("trkpt", {{"lat", DegreesText(r.latitude)}, {"lon", DegreesText(r.longitude)}});
    if (r.time) xml_.Element("time", point.time);
    xml_.Start("extensions");
    if (const auto dbm = MeasuredDbm(point))
      xml_.Element("ostrel:signal_dbm", std::to_string(*dbm));
    xml_.Element("ostrel:signal_class", ClassName(point.signalClass));
    if (r.columns == 8) {
      xml_.Element("ostrel:plmn", point.plmn);
      xml_.Element("ostrel:lac", point.lac);
      xml_.Element("ostrel:cid", point.cid);
    }
    xml_.Element("ostrel:file", point.file);
    xml_.Element("ostrel:line", std::to_string(r.line));
    xml_.End();
    xml_.End();
    xml_.Line();
  }

  void Finish(const Summary&) override {
    if (run_ != 0) EndSegment();
    xml_.End();  // trk
    xml_.Line();
    xml_.End();  // gpx
    xml_.Finish();
  }

 private:
  void EndSegment() {
    xml_.End();
    xml_.Line();
  }

  XmlWriter xml_;
  int run_ = 0;
};

}  // namespace

std::unique_ptr<MapWriter> MakeGpxWriter(std::ostream& out) {
  return std::make_unique<GpxWriter>(out);
}

}  // namespace ostrel::map
