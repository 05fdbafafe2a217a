#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "JoinedRadio.h"
#include "LogRecord.h"
#include "OutputFormat.h"
#include "SignalClasses.h"
#include "Summary.h"

namespace ostrel::map {

// One record as every writer gets it: the texts already passed through
// SafeText, the time already in ISO form.
struct MapPoint {
  const LogRecord& record;
  SignalClass signalClass;
  int run;                // counted from 1 over all inputs
  std::string_view file;  // the input's name as given on the command line
  std::string time;       // "1994-03-23T12:35:19Z", empty when the time is unknown
  std::string plmn, lac, cid;
  // What the last header line before the record said the radio was.
  NetworkType network = NetworkType::Unknown;
  // The radio logs' values joined to the record; empty without radio logs.
  JoinedRadio radio{};
};

// The record's signal as a measurement, for the columns of signal values:
// none for a record without service (0 dBm is the modem's "no value", never
// a level, and a sum or mean over the column must not take it for one) or
// without a signal column. Its class says which.
inline std::optional<int> MeasuredDbm(const MapPoint& point) {
  if (point.signalClass == SignalClass::NoService) return std::nullopt;
  return point.record.signalDbm;
}

class Grid;

// Writes one output file as the records stream past. Only what a format
// needs before it can start (the class boundaries for a legend) is known up
// front; the summary comes at the end.
class MapWriter {
 public:
  virtual ~MapWriter() = default;
  // Before the first record of each input file.
  virtual void BeginFile(std::string_view /*file*/) {}
  virtual void Write(const MapPoint& point) = 0;
  // With --grid, after the last record and before Finish: the formats that
  // take polygons add the grid's cells.
  virtual void WriteGrid(const Grid& /*grid*/) {}
  virtual void Finish(const Summary& summary) = 0;
  // A line for people once the file is written (what was left out), or none.
  virtual std::string Note() const { return {}; }
};

// Where a CSV table's companions go: GDAL's column types beside it
// ("NAME.csvt"), and with --grid the grid's own table and its types.
struct CsvSides {
  std::ostream* types = nullptr;
  std::ostream* grid = nullptr;
  std::ostream* gridTypes = nullptr;
  char separator = ',';
};

std::unique_ptr<MapWriter> MakeCsvWriter(std::ostream& out, const CsvSides& sides = {});
// OpenCellID's measurement upload CSV and the geosubmit v2 JSON: one row or
// item per record with a usable cell; the rest are counted in Note().
std::unique_ptr<MapWriter> MakeOpenCellIdWriter(std::ostream& out);
std::unique_ptr<MapWriter> MakeGeoSubmitWriter(std::ostream& out);
// A GeoPackage written at `path` (made new, empty, by the caller). Throws
// std::runtime_error when the file cannot be written, or when this build
// has no SQLite (GeoPackageAvailable() says so up front).
std::unique_ptr<MapWriter> MakeGeoPackageWriter(const std::string& path);
bool GeoPackageAvailable();
std::unique_ptr<MapWriter> MakeGeoJsonWriter(std::ostream& out);
std::unique_ptr<MapWriter> MakeGpxWriter(std::ostream& out);
std::unique_ptr<MapWriter> MakeKmlWriter(std::ostream& out, const Thresholds& thresholds);
std::unique_ptr<MapWriter> MakeSvgWriter(std::ostream& out, const Thresholds& thresholds,
                                         std::int64_t gapSeconds);
std::unique_ptr<MapWriter> MakeHtmlWriter(std::ostream& out, const Thresholds& thresholds);

std::unique_ptr<MapWriter> MakeWriter(OutputFormat format, std::ostream& out,
                                      const SummaryOptions& options);

// Degrees with seven decimals (about 1 cm), "." whatever the locale.
std::string DegreesText(double degrees);
// The same rounding as a number, for the JSON library to write.
double RoundedDegrees(double degrees);

}  // namespace ostrel::map
