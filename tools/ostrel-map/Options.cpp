#include "Options.h"

#include <charconv>

namespace ostrel::map {

const std::string_view kHelpText =
    R"(Usage: ostrel-map [OPTIONS] LOG...

Reads Ostrel's output logs (4, 5 or 8 columns, with or without the header
line, several runs appended, CR LF or LF) and prints a summary: records read
and skipped, time span, distance driven, share of records per signal class,
the 20 longest dead spots and, for logs written with -network, the 20 cells
with the most records. With -o it also writes maps and tables. Lines that
are not records (a column count that no layout or not the header line's
layout has, a line over 64 KiB) are reported on standard error as FILE:LINE
and skipped. Each input is read once, so a pipe will do (/dev/stdin). No
input is ever written to.

Options:
  -o, --output FILE      Also write FILE; its extension names the format:
                           .csv      one row per record, "." decimals, UTC times
                           .geojson  RFC 7946 points (longitude, latitude)
                           .gpx      GPX 1.1 track, one segment per run, radio
                                     values in <extensions> (urn:ostrel:gpx-extensions:1)
                           .kml      placemarks coloured by class, a folder per log
                           .svg      signal strength over time, class bands behind
                           .html     a map that works offline (Leaflet inlined;
                                     OpenStreetMap tiles when online), the summary below
                         May be given more than once.
  --thresholds A,B,C,D   Lower boundaries in dBm of the classes excellent, good,
                         fair and poor, strictly falling, each from -32768 to
                         32767; below D is dead.
  --gap SECONDS          Two records further apart than this in time (and more
                         than 100 m in place) make a gap (default 60).
  -h, --help             Show this text.

Signal classes by default follow the network type in the log's header line:
  GPRS     -89, -97, -103, -107 dBm  (Android's GSM signal-bar levels)
  UMTS     -85, -95, -105, -115 dBm  (Android's default WCDMA RSCP levels)
  unknown or no header: the GPRS figures.
Dates and times in the logs are UTC; two-digit years 80 to 99 are 19xx, the
rest 20xx. Coordinates become decimal degrees (south and west negative).

Exit status: 0 done, 1 an input or output could not be read or written,
2 a fault in the command line.
)";

std::optional<Options> ParseOptions(const std::vector<std::string_view>& args, std::string& error) {
  Options options;
  bool onlyFiles = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= args.size()) {
        error = "option " + std::string(arg) + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    if (onlyFiles || arg == "-" || !arg.starts_with('-')) {
      options.inputs.emplace_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "-o" || arg == "--output") {
      const auto file = value();
      if (!file) return std::nullopt;
      options.outputs.emplace_back(*file);
    } else if (arg == "--thresholds") {
      const auto text = value();
      if (!text) return std::nullopt;
      options.thresholds = ParseThresholds(*text, error);
      if (!options.thresholds) return std::nullopt;
    } else if (arg == "--gap") {
      const auto text = value();
      if (!text) return std::nullopt;
      const char* end = text->data() + text->size();
      const auto [next, fault] = std::from_chars(text->data(), end, options.gapSeconds);
      if (fault != std::errc{} || next != end || options.gapSeconds < 1) {
        error = "--gap needs a whole number of seconds, 1 or more";
        return std::nullopt;
      }
    } else {
      error = "unknown option " + std::string(arg) + " (see --help)";
      return std::nullopt;
    }
  }
  if (!options.help && options.inputs.empty()) {
    error = "no log given (see --help)";
    return std::nullopt;
  }
  return options;
}

}  // namespace ostrel::map
