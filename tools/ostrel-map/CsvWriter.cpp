#include <string>

#include "Grid.h"
#include "JoinedColumns.h"
#include "MapWriter.h"

namespace ostrel::map {
namespace {

// RFC 4180: a field with the separator, a quote or a line break is quoted,
// its quotes doubled; so is one with blanks at either end, which some
// readers would otherwise trim.
//
// A text that a spreadsheet would take for a formula (one starting with =,
// +, -, @, a tab or a carriage return) gets a leading apostrophe, so that
// opening the file never runs what a log carried. Only the text columns
// (PLMN, LAC, CID, file name) can hold one; numbers are written as numbers.
std::string CsvField(std::string_view text, char separator) {
  std::string value;
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    value = '\'';
  }
  value += text;
  const bool quote = value.find_first_of(std::string("\"\r\n") + separator) != std::string::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return value;
  std::string field = "\"";
  for (char c : value) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

// A share of records with four decimals, "." whatever the locale.
std::string ShareText(double share) {
  std::string text = DegreesText(share);
  return text.substr(0, text.size() - 3);
}

// One row per record, with a header row and CR LF line ends as RFC 4180
// has them. Numbers are written without the locale, so "." is the decimal
// separator whatever the column separator; with ";" (for spreadsheets of
// locales whose decimal sign is the comma) no number holds a separator
// either. The last column is the point as WKT, and the .csvt beside the
// table gives GDAL (and QGIS through it) each column's type, so both read
// the table as points with typed columns without being told anything.
class CsvWriter final : public MapWriter {
 public:
  CsvWriter(std::ostream& out, const CsvSides& sides) : out_(out), sides_(sides) {
    const char s = sides_.separator;
    for (std::string_view name : {"time", "latitude", "longitude", "signal_dbm", "signal_class",
                                  "plmn", "lac", "cid", "run", "file", "line"}) {
      out_ << name << s;
    }
    out_ << "wkt";
    std::string types =
        "DateTime,Real,Real,Integer,String,String,String,String,Integer,String,"
        "Integer,WKT";
    // The joined radio columns come after the record's own, so that a table
    // without radio logs is what it always was.
    if (sides_.radioColumns) {
      for (const radiolog::Column& column : JoinedColumns()) {
        out_ << s << column.name;
        types += ',';
        types += column.csvtType;
      }
    }
    out_ << "\r\n";
    if (sides_.types) *sides_.types << types << "\r\n";
  }

  void Write(const MapPoint& point) override {
    const LogRecord& r = point.record;
    const char s = sides_.separator;
    // A time or position the log does not give leaves its cells empty (an
    // empty WKT is a row without a geometry to GDAL).
    out_ << point.time << s;
    if (r.hasPosition)
      out_ << DegreesText(r.latitude) << s << DegreesText(r.longitude);
    else
      out_ << s;
    out_ << s;
    if (const auto dbm = MeasuredDbm(point)) out_ << *dbm;
    out_ << s << ClassName(point.signalClass) << s << CsvField(point.plmn, s) << s
         << CsvField(point.lac, s) << s << CsvField(point.cid, s) << s << point.run << s
         << CsvField(point.file, s) << s << r.line << s;
    if (r.hasPosition) {
      out_ << "POINT (" << DegreesText(r.longitude) << ' ' << DegreesText(r.latitude) << ')';
    }
    if (sides_.radioColumns) {
      // Numbers as they stand: a level's minus sign is no formula.
      const auto columns = JoinedColumns();
      const auto values = JoinedValues(point.radio);
      for (std::size_t i = 0; i < values.size(); ++i) {
        out_ << s << (IsNumberColumn(columns[i]) ? values[i] : CsvField(values[i], s));
      }
    }
    out_ << "\r\n";
  }

  // The grid's table: one row per cell, its square as WKT first.
  void WriteGrid(const Grid& grid) override {
    if (!sides_.grid) return;
    std::ostream& out = *sides_.grid;
    const char s = sides_.separator;
    std::string types = "WKT,String,Integer,Integer,Integer(Boolean),Real,Integer,Integer";
    out << "wkt" << s << "square" << s << "records" << s << "runs" << s << "single" << s
        << "median_dbm" << s << "min_dbm" << s << "max_dbm";
    for (SignalClass c : kAllClasses) {
      out << s << "share_" << ClassName(c);
      types += ",Real";
    }
    out << s << "cells" << s << "more_cells" << s << "last_time\r\n";
    types += ",String,Integer,DateTime\r\n";
    if (sides_.gridTypes) *sides_.gridTypes << types;
    for (const Grid::Cell* cell : grid.Cells()) {
      out << '"' << PolygonWkt(grid.Ring(*cell)) << '"' << s << CsvField(cell->name, s) << s
          << cell->records << s << cell->runs << s << (cell->Single() ? 1 : 0) << s;
      if (const auto median = cell->MedianDbm()) out << *median;
      out << s;
      if (const auto low = cell->MinDbm()) out << *low;
      out << s;
      if (const auto high = cell->MaxDbm()) out << *high;
      for (SignalClass c : kAllClasses) out << s << ShareText(cell->Share(c));
      std::string cells;
      for (const std::string& radio : cell->radioCells) cells += (cells.empty() ? "" : " ") + radio;
      out << s << CsvField(cells, s) << s << cell->moreRadioCells << s << cell->lastTime << "\r\n";
    }
  }

  void Finish(const Summary&) override {
    out_.flush();
    for (std::ostream* side : {sides_.types, sides_.grid, sides_.gridTypes}) {
      if (side) side->flush();
    }
  }

 private:
  std::ostream& out_;
  CsvSides sides_;
};

}  // namespace

std::unique_ptr<MapWriter> MakeCsvWriter(std::ostream& out, const CsvSides& sides) {
  return std::make_unique<CsvWriter>(out, sides);
}

}  // namespace ostrel::map
