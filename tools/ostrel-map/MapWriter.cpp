#include "MapWriter.h"

#include <array>
#include <charconv>
#include <cmath>

namespace ostrel::map {

std::optional<OutputFormat> FormatOfFileName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension;
  for (char c : fileName.substr(dot + 1)) {
    extension += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (extension == "csv") return OutputFormat::Csv;
  if (extension == "geojson") return OutputFormat::GeoJson;
  if (extension == "gpx") return OutputFormat::Gpx;
  if (extension == "kml") return OutputFormat::Kml;
  if (extension == "svg") return OutputFormat::Svg;
  if (extension == "html" || extension == "htm") return OutputFormat::Html;
  return std::nullopt;
}

std::unique_ptr<MapWriter> MakeWriter(OutputFormat format, std::ostream& out,
                                      const SummaryOptions& options) {
  const Thresholds& thresholds = options.thresholds;
  switch (format) {
    case OutputFormat::Csv:
      return MakeCsvWriter(out);
    case OutputFormat::GeoJson:
      return MakeGeoJsonWriter(out);
    case OutputFormat::Gpx:
      return MakeGpxWriter(out);
    case OutputFormat::Kml:
      return MakeKmlWriter(out, thresholds);
    case OutputFormat::Svg:
      return MakeSvgWriter(out, thresholds, options.gapSeconds);
    case OutputFormat::Html:
      break;
  }
  return MakeHtmlWriter(out, thresholds);
}

std::string DegreesText(double degrees) {
  std::array<char, 32> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), degrees, std::chars_format::fixed, 7);
  return std::string(text.data(), result.ptr);
}

}  // namespace ostrel::map

namespace ostrel::map {

double RoundedDegrees(double degrees) {
  return std::round(degrees * 1e7) / 1e7;
}

}  // namespace ostrel::map
