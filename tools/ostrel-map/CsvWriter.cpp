#include <string>

#include "MapWriter.h"

namespace ostrel::map {
namespace {

// RFC 4180: a field with a comma, a quote or a line break is quoted, its
// quotes doubled; so is one with blanks at either end, which some readers
// would otherwise trim.
std::string CsvField(std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

// One row per record, with a header row and CR LF line ends as RFC 4180
// has them. Numbers are written without the locale, so "." is the decimal
// separator and "," never appears inside one.
class CsvWriter final : public MapWriter {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {
    out_ << "time,latitude,longitude,signal_dbm,signal_class,plmn,lac,cid,run,file,line\r\n";
  }

  void Write(const MapPoint& point) override {
    const LogRecord& r = point.record;
    out_ << point.time << ',' << DegreesText(r.latitude) << ',' << DegreesText(r.longitude) << ',';
    if (r.signalDbm) out_ << *r.signalDbm;
    out_ << ',' << ClassName(point.signalClass) << ',' << CsvField(point.plmn) << ','
         << CsvField(point.lac) << ',' << CsvField(point.cid) << ',' << point.run << ','
         << CsvField(point.file) << ',' << r.line << "\r\n";
  }

  void Finish(const Summary&) override { out_.flush(); }

 private:
  std::ostream& out_;
};

}  // namespace

std::unique_ptr<MapWriter> MakeCsvWriter(std::ostream& out) {
  return std::make_unique<CsvWriter>(out);
}

}  // namespace ostrel::map
