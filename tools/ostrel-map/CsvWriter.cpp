#include <string>

#include "MapWriter.h"

namespace ostrel::map {
namespace {

// RFC 4180: a field with a comma, a quote or a line break is quoted, its
// quotes doubled; so is one with blanks at either end, which some readers
// would otherwise trim.
//
// A text that a spreadsheet would take for a formula (one starting with =,
// +, -, @, a tab or a carriage return) gets a leading apostrophe, so that
// opening the file never runs what a log carried. Only the text columns
// (PLMN, LAC, CID, file name) can hold one; numbers are written as numbers.
std::string CsvField(std::string_view text) {
  std::string value;
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    value = '\'';
  }
  value += text;
  const bool quote = value.find_first_of(",\"\r\n") != std::string::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return value;
  std::string field = "\"";
  for (char c : value) {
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
    // A time or position the log does not give leaves its cells empty.
    out_ << point.time << ',';
    if (r.hasPosition)
      out_ << DegreesText(r.latitude) << ',' << DegreesText(r.longitude);
    else
      out_ << ',';
    out_ << ',';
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
