#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "LogRecord.h"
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
};

// Writes one output file as the records stream past. Only what a format
// needs before it can start (the class boundaries for a legend) is known up
// front; the summary comes at the end.
class MapWriter {
 public:
  virtual ~MapWriter() = default;
  // Before the first record of each input file.
  virtual void BeginFile(std::string_view /*file*/) {}
  virtual void Write(const MapPoint& point) = 0;
  virtual void Finish(const Summary& summary) = 0;
};

enum class OutputFormat { Csv, GeoJson, Gpx, Kml, Svg, Html };

// The format named by the file name's extension (case-insensitive).
std::optional<OutputFormat> FormatOfFileName(std::string_view fileName);

std::unique_ptr<MapWriter> MakeCsvWriter(std::ostream& out);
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
