/*
 * Works out which output format a name stands for, makes the writer for it, and rounds degrees as
 * text or as a number. FormatOfFileName cuts a file name down to its extension and hands that to
 * FormatOfName, the one table of spellings, which --format uses directly. MakeWriter turns the
 * format into a writer on a stream and refuses only GeoPackage.
 */
#include "MapWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ostrel::map {

namespace {

// Changes only A to Z, whatever the locale, so the bytes of a UTF-8 file name pass through as they
// are.
std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

}  // namespace

std::optional<OutputFormat> FormatOfName(std::string_view name) {
  const std::string extension = Lower(name);
  if (extension == "csv") return OutputFormat::Csv;
  if (extension == "geojson") return OutputFormat::GeoJson;
  if (extension == "gpx") return OutputFormat::Gpx;
  if (extension == "kml") return OutputFormat::Kml;
  if (extension == "svg") return OutputFormat::Svg;
  if (extension == "html" || extension == "htm") return OutputFormat::Html;
  if (extension == "gpkg") return OutputFormat::GeoPackage;
  if (extension == "ocid.csv" || extension == "ocid") return OutputFormat::OpenCellId;
  if (extension == "geosubmit.json" || extension == "geosubmit") return OutputFormat::GeoSubmit;
  return std::nullopt;
}

std::optional<OutputFormat> FormatOfFileName(std::string_view fileName) {
  const std::string name = Lower(fileName);
  // A folder's dot is no extension.
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view base =
      std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
  // The two-part extensions go first: by its last dot alone "a.ocid.csv" would be plain CSV and
  // "a.geosubmit.json" no known format. A name that is nothing but ".ocid.csv" fails the size test
  // and ends up as CSV.
  for (std::string_view twice : {".ocid.csv", ".geosubmit.json"}) {
    if (base.size() > twice.size() && base.ends_with(twice)) return FormatOfName(twice.substr(1));
  }
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return FormatOfName(base.substr(dot + 1));
}

std::unique_ptr<MapWriter> MakeWriter(OutputFormat format, std::ostream& out,
                                      const SummaryOptions& options) {
  const Thresholds& thresholds = options.thresholds;
  switch (format) {
    case OutputFormat::Csv: {
      CsvSides sides;
      sides.radioColumns = options.radioLogs;
      return MakeCsvWriter(out, sides);
    }
    case OutputFormat::GeoJson:
      return MakeGeoJsonWriter(out, options.radioLogs);
    case OutputFormat::Gpx:
      return MakeGpxWriter(out);
    case OutputFormat::Kml:
      return MakeKmlWriter(out, thresholds);
    case OutputFormat::Svg:
      return MakeSvgWriter(out, thresholds, options.gapSeconds);
    case OutputFormat::OpenCellId:
      return MakeOpenCellIdWriter(out);
    case OutputFormat::GeoSubmit:
      return MakeGeoSubmitWriter(out);
    case OutputFormat::GeoPackage:
      // A database, not a stream: MakeGeoPackageWriter takes its path.
      throw std::invalid_argument("a GeoPackage is written to a file of its own");
    // Leaves the switch for the return at the end, so that every path through the function has
    // one.
    case OutputFormat::Html:
      break;
  }
  return MakeHtmlWriter(out, thresholds);
}

std::string DegreesText(double degrees) {
  std::array<char, 32> text{};
  // A coordinate needs at most 12 characters, as in "-179.1234567". to_chars writes no closing
  // zero, so the string ends at result.ptr.
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), degrees, std::chars_format::fixed, 7);
  return std::string(text.data(), result.ptr);
}

}  // namespace ostrel::map

namespace ostrel::map {

// 12.34567894 becomes 123456789.4, rounds to 123456789 and comes back as 12.3456789.
double RoundedDegrees(double degrees) {
  return std::round(degrees * 1e7) / 1e7;
}

}  // namespace ostrel::map
