#pragma once

#include <optional>
#include <string_view>

namespace ostrel::map {

enum class OutputFormat {
  Csv,
  GeoJson,
  Gpx,
  Kml,
  Svg,
  Html,
  GeoPackage,
  OpenCellId,  // OpenCellID's measurement upload CSV
  GeoSubmit,   // the geosubmit v2 JSON of Ichnaea and the databases that took it over
};

// The format named by the file name's extension (case-insensitive). The
// formats for cell databases have a double extension (".ocid.csv",
// ".geosubmit.json"), so that a plain ".csv" stays the table of records.
std::optional<OutputFormat> FormatOfFileName(std::string_view fileName);

// The format as --format names it: the extension without its dot ("csv",
// "gpkg", "ocid.csv", ...), case-insensitive.
std::optional<OutputFormat> FormatOfName(std::string_view name);

// The names --format takes, for the help text and the error line.
inline constexpr std::string_view kFormatNames =
    "csv, geojson, gpx, kml, svg, html, gpkg, ocid.csv or geosubmit.json";

}  // namespace ostrel::map
