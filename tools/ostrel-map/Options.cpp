/*
 * Turns the command line into an Options value, or into one error line and no value. ParseOptions
 * lets CLI11 sort the arguments into flags, files and raw value texts, then passes each text that
 * was given to its own small parser. Those parsers throw BadValue, CLI11 throws its ParseError,
 * and both are caught in ParseOptions, which fills the error; FaultText first rewords CLI11's. The
 * first fault ends the parse, and an option that was not given leaves its field as Options starts
 * it.
 */
#include "Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "Grid.h"

namespace ostrel::map {

// The text repeats limits and spellings that the parsers below enforce, such as 1 to 1000000 for
// --grid or the names --metric takes, so a change to one of them has to be made in both places.
const std::string_view kHelpText =
    R"(Usage: ostrel-map [OPTIONS] LOG...

Reads Ostrel's output logs (4, 5 or 8 columns, with or without the header
line, several runs appended, CR LF or LF) and prints a summary: records read
and skipped, time span, distance driven, share of records per signal class,
the 20 longest dead spots and, for logs written with -network, the 20 cells
with the most records. With -o it also writes maps and tables. Lines that
are not records (a column count that no layout or not the header line's
layout has, a line over 64 KiB) are reported on standard error as FILE:LINE
and skipped; an input without a single record (a GPS-log of NMEA sentences,
say) ends the run. Each input is read once, so a pipe will do ("-" is
standard input). No input is ever written to. Radio logs of mwconn-mm
(--radio-log) are recognised by their header line and joined to the records
by time; each record is then classed by its own technology's level. Cell
logs (--cell-log) are recognised and not used yet.

Options:
  -o, --output FILE      Also write FILE; its extension names the format:
                           .csv      one row per record, "." decimals, UTC times,
                                     the point as WKT, GDAL's column types in
                                     .csvt beside it (NAME.csvt)
                           .geojson  RFC 7946 points (longitude, latitude)
                           .gpx      GPX 1.1 track, one segment per run, radio
                                     values in <extensions> (urn:ostrel:gpx-extensions:1)
                           .kml      placemarks coloured by class, a folder per log
                           .svg      signal strength over time, class bands behind
                           .html     a map that works offline (Leaflet inlined;
                                     OpenStreetMap tiles when online), the summary below
                           .gpkg     OGC GeoPackage: layers points, runs (lines)
                                     and grid
                           .ocid.csv OpenCellID's measurement upload CSV
                           .geosubmit.json  the geosubmit v2 JSON of Ichnaea
                                     and its successors
                         "-" writes to standard output (the summary then goes
                         to standard error). May be given more than once.
  --format FMT           The format of every output, whatever its name says:
                         csv, geojson, gpx, kml, svg, html, gpkg, ocid.csv or
                         geosubmit.json. Needed for "-o -".
  --grid METRES          Also sum the records up in squares of METRES (1 to
                         1000000) of the UTM/UPS zones, the same in every run
                         and named by MGRS where METRES is 1, 10, ... 100000
                         (GeographicLib): records, runs, median,
                         lowest and highest dBm, share per class, the cells
                         seen and the last time, per square. GeoJSON holds the
                         squares as polygons ("kind": "grid"), KML in a folder,
                         GeoPackage as the layer grid, the HTML page as a
                         layer, CSV in NAME.grid.csv.
  --csv-separator C      The CSV tables' column separator: "," (default), ";"
                         (for spreadsheets whose decimal sign is the comma;
                         numbers keep the ".") or "tab".
  --thresholds A,B,C,D   Lower boundaries in dBm of the classes excellent, good,
                         fair and poor, strictly falling, each from -32768 to
                         32767; below D is dead.
  --metric NAME          With radio logs: the level that classes and colours the
                         records: rsrp, rsrq, sinr (LTE, 5G), rscp, ecio (UMTS)
                         or rssi (GSM). A technology without it is classed by
                         its main level (counted in the summary). Default: each
                         technology's main level: RSSI on GSM, RSCP on UMTS,
                         RSRP on LTE and 5G.
  --radio-tolerance SECONDS
                         A record takes the newest radio line at or before
                         its time if that line is at most this old (default
                         10); an older one is stale and not used.
  --clock-offset SECONDS The laptop's clock (radio logs) minus the receiver's
                         UTC (records), as ostrel-drive measures it. Without
                         it, estimated per log from the changes of the signal.
  --technology NAME      gsm, umts, lte or nr5g: the technology of a log whose
                         header names none and that has no radio log; its
                         signal is classed by that technology's main level.
  --gap SECONDS          Two records further apart than this in time (and more
                         than 100 m in place) make a gap (default 60).
  -h, --help             Show this text.
  --version              Show the tool's name and version.

Signal classes by default follow the network type in the log's header line:
  GPRS     -89, -97, -103, -107 dBm  (Android's GSM signal-bar levels)
  UMTS     -85, -95, -105, -115 dBm  (Android's default WCDMA RSCP levels)
  unknown or no header: the GPRS figures.
A signal of 0 dBm, or an empty signal column, is no service: a class of its
own, which starts a dead spot like records below the lowest boundary.
Dates and times in the logs are UTC; two-digit years 80 to 99 are 19xx, the
rest 20xx. Coordinates become decimal degrees (south and west negative).
The cell database formats take records with cell data (-network) and a
radio type from the header line; records without, with an MCC, LAC or cell
of 0, or without service (0 dBm) are left out and counted on standard error.

Exit status: 0 done, 1 an input or output could not be read or written (or
held no record), 2 a fault in the command line.
)";

namespace {

// Thrown from the parse for a value the tool cannot use; its text is the line.
struct BadValue {
  std::string text;
};

// The whole text must be the number: for "60s" from_chars stops at the "s", next is not end, and
// the value is refused. Empty text and a number too large for 64 bits come back as a fault, and
// "-5" parses but falls to the lower limit.
std::int64_t ParseGap(const std::string& text) {
  std::int64_t seconds = 0;
  const char* end = text.data() + text.size();
  const auto [next, fault] = std::from_chars(text.data(), end, seconds);
  if (fault != std::errc{} || next != end || seconds < 1) {
    throw BadValue{"--gap needs a whole number of seconds, 1 or more"};
  }
  return seconds;
}

double ParseGrid(const std::string& text) {
  double metres = 0;
  const char* end = text.data() + text.size();
  const auto [next, fault] = std::from_chars(text.data(), end, metres);
  // from_chars also reads "nan", for which both range comparisons are false, so only isfinite
  // keeps it out. Fractions and exponents are fine: "2.5e2" is 250 metres.
  if (fault != std::errc{} || next != end || !std::isfinite(metres) || metres < Grid::kMinSize ||
      metres > Grid::kMaxSize) {
    throw BadValue{"--grid needs a size in metres from 1 to 1000000"};
  }
  return metres;
}

// Shared by the options that take seconds; `option` is only there to begin the error line. The
// sign rule comes from the caller and picks the wording too. The limit of 1e9 applies in both
// directions, and isfinite is needed for "nan", which passes every comparison here.
double ParseSeconds(const std::string& text, std::string_view option, bool negativeAllowed) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [next, fault] = std::from_chars(text.data(), end, seconds);
  if (fault != std::errc{} || next != end || !std::isfinite(seconds) ||
      (!negativeAllowed && seconds < 0) || std::abs(seconds) > 1e9) {
    throw BadValue{std::string(option) + (negativeAllowed
                                              ? " needs a number of seconds, like -2.5"
                                              : " needs a number of seconds, 0 or more")};
  }
  return seconds;
}

// Compares with the exact spelling of MetricName, so "RSRP" is refused. A metric added to
// kAllMetrics is accepted at once, but the error line lists the names by hand.
Metric ParseMetric(const std::string& text) {
  for (Metric metric : kAllMetrics) {
    if (MetricName(metric) == text) return metric;
  }
  throw BadValue{"--metric takes rsrp, rsrq, sinr, rscp, ecio or rssi"};
}

radiolog::Technology ParseTechnologyOption(const std::string& text) {
  const auto technology = radiolog::ParseTechnology(text);
  // ParseTechnology can also yield LteNr5g, which is no choice here: the option takes just the
  // four names in the error line.
  if (!technology || *technology == radiolog::Technology::LteNr5g) {
    throw BadValue{"--technology takes gsm, umts, lte or nr5g"};
  }
  return *technology;
}

char ParseSeparator(const std::string& text) {
  // A real tab character is taken as well as the word, which is easier to type in a shell.
  if (text == "," || text == ";") return text[0];
  if (text == "tab" || text == "\t") return '\t';
  throw BadValue{"--csv-separator takes \",\", \";\" or \"tab\""};
}

// CLI11's texts for a fault, turned into the tool's own lines, which the
// scripts around it already know.
std::string FaultText(const CLI::App& app, const CLI::ParseError& fault,
                      const std::vector<std::string_view>& args) {
  const std::string what = fault.what();
  // CLI11 throws ExtrasError for arguments that no option claimed. Its message is searched for
  // each argument in command-line order, and the first one found there is named. A lone "-" is
  // skipped because it means standard input or output. Without a match the general line at the end
  // is used.
  if (dynamic_cast<const CLI::ExtrasError*>(&fault) != nullptr) {
    for (std::string_view arg : args) {
      if (arg.starts_with('-') && arg != "-" && what.find(arg) != std::string::npos) {
        return "unknown option " + std::string(arg) + " (see --help)";
      }
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&fault) != nullptr) {
    // CLI11 names the option first ("--gap: 1 required TEXT missing"); the
    // line names it as the command line spelled it, at its last use.
    const CLI::Option* option = nullptr;
    // get_option throws for a name it does not know. The pointer then stays null, which skips the
    // loop below and leaves CLI11's own text as the answer.
    try {
      option = app.get_option(what.substr(0, what.find(':')));
    } catch (const CLI::OptionNotFound&) {
    }
    // With "-o" as the last argument CLI11 speaks of "--output"; going backwards, check_name
    // accepts "-o" as a name of the same option, and the line reads "option -o needs a value".
    for (auto at = args.rbegin(); option && at != args.rend(); ++at) {
      if (option->check_name(std::string(*at))) {
        return "option " + std::string(*at) + " needs a value";
      }
    }
  }
  return what + " (see --help)";
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string_view>& args, std::string& error) {
  Options options;
  CLI::App app("ostrel-map");
  // The help text and its option are the tool's own, the whole text as above.
  app.set_help_flag();
  app.allow_extras(false);
  // "/x" is a path everywhere, never an option (CLI11 takes it for one on Windows).
  app.allow_windows_style_options(false);
  // The values are taken as plain text so that the parsers above, not CLI11, judge them and word
  // the errors.
  std::string format, thresholds, gap, grid, separator, metric, tolerance, offset, technology;
  // A plain flag only sets options.help and lets the parse go on, where CLI11's built-in help
  // would throw. The built-in one has to be removed first, since CLI11 refuses a name that is
  // already in use.
  app.add_flag("-h,--help", options.help);
  app.add_flag("--version", options.version);
  // An option bound to a vector would otherwise go on taking the words after its value: in "-o
  // a.csv run.log" the log would become a second output. Each further file needs its own -o.
  app.add_option("-o,--output", options.outputs)->type_size(1)->allow_extra_args(false);
  // Given twice, the last one counts, as it always did.
  for (auto* option :
       {app.add_option("--format", format), app.add_option("--thresholds", thresholds),
        app.add_option("--gap", gap), app.add_option("--grid", grid),
        app.add_option("--csv-separator", separator), app.add_option("--metric", metric),
        app.add_option("--radio-tolerance", tolerance), app.add_option("--clock-offset", offset),
        app.add_option("--technology", technology)}) {
    // "--gap 5 --gap 90" gives 90. Without this policy CLI11 treats the second use as a fault.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  app.add_option("logs", options.inputs);
  // CLI11's parse on a vector expects the arguments last to first and uses the vector up. The copy
  // leaves `args` whole for FaultText.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
    // Comes before the value checks and the check for a log, so "--help --gap x" still shows the
    // help. An unknown option beside --help is a fault all the same, because parse has already
    // thrown.
    if (options.help || options.version) return options;
    if (!format.empty()) {
      options.format = FormatOfName(format);
      if (!options.format) {
        throw BadValue{"--format takes " + std::string(kFormatNames)};
      }
    }
    // Unlike its neighbours ParseThresholds does not throw BadValue here: it is handed `error`
    // itself, and an empty result ends the parse directly.
    if (app.count("--thresholds") > 0) {
      options.thresholds = ParseThresholds(thresholds, error);
      if (!options.thresholds) return std::nullopt;
    }
    if (app.count("--gap") > 0) options.gapSeconds = ParseGap(gap);
    if (app.count("--grid") > 0) options.gridMetres = ParseGrid(grid);
    if (app.count("--csv-separator") > 0) options.csvSeparator = ParseSeparator(separator);
    if (app.count("--metric") > 0) options.metric = ParseMetric(metric);
    if (app.count("--radio-tolerance") > 0) {
      // A tolerance is an age and cannot be negative. The clock offset below can: a laptop 2.5
      // seconds behind the receiver has an offset of -2.5.
      options.radioToleranceSeconds = ParseSeconds(tolerance, "--radio-tolerance", false);
    }
    if (app.count("--clock-offset") > 0) {
      options.clockOffsetSeconds = ParseSeconds(offset, "--clock-offset", true);
    }
    if (app.count("--technology") > 0) options.technology = ParseTechnologyOption(technology);
  } catch (const CLI::ParseError& fault) {
    error = FaultText(app, fault, args);
    return std::nullopt;
  } catch (const BadValue& bad) {
    error = bad.text;
    return std::nullopt;
  }
  // Checked here rather than as a required option of CLI11, which would also demand a log beside
  // --help or --version. A bad value is reported before a missing log.
  if (options.inputs.empty()) {
    error = "no log given (see --help)";
    return std::nullopt;
  }
  return options;
}

}  // namespace ostrel::map
