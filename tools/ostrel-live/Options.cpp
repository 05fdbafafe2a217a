#include "Options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>

namespace ostrel::live {

const std::string_view kHelpText =
    R"(Usage: ostrel-live [OPTIONS] LOG

Follows Ostrel's output log LOG while it is written and shows the drive as it
goes: a map page in the browser (the trail coloured by signal class, the
current values in a large panel, alarms), or with --tty the same values in
the terminal. The log may not exist yet, may grow by runs appended with
-append, and may be replaced by a new drive (the page then starts over); a
line is shown once it is whole.

The page is served on the loopback address only, at a URL with a random
token printed on standard output; nothing is served without the token, and a
request that names another host than this one is refused.

Options:
  --listen ADDRESS[:PORT]  Serve on ADDRESS (e.g. 0.0.0.0 for a second screen
                         in the car, or a port alone); default 127.0.0.1 on a
                         free port. The token is required all the same.
  --stale SECONDS        Warn when no record came for SECONDS (default 10).
  --thresholds A,B,C,D   Lower boundaries in dBm of the classes excellent,
                         good, fair and poor, as ostrel-map takes them.
  --tiles URL            A tile source for the map's background, e.g.
                         https://tile.openstreetmap.org/{z}/{x}/{y}.png;
                         without it the page needs no network at all.
  --tty                  Show the current values and alarms in the terminal
                         instead of serving the page (redrawn in place on a
                         terminal, a line per change otherwise).
  -h, --help             Show this text.
  --version              Show the tool's name and version.

Exit status: 0 done, 1 the address could not be listened on, 2 a wrong
command line.
)";

namespace {

struct BadValue {
  std::string text;
};

double ParseStale(const std::string& text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [next, fault] = std::from_chars(text.data(), end, seconds);
  if (fault != std::errc{} || next != end || !std::isfinite(seconds) || seconds < 1 ||
      seconds > 86400) {
    throw BadValue{"--stale needs a number of seconds from 1 to 86400"};
  }
  return seconds;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string_view>& args, std::string& error) {
  Options options;
  CLI::App app("ostrel-live");
  app.set_help_flag();
  app.allow_extras(false);
  app.allow_windows_style_options(false);
  std::string listen, thresholds, stale;
  std::vector<std::string> logs;
  app.add_flag("-h,--help", options.help);
  app.add_flag("--version", options.version);
  app.add_flag("--tty", options.tty);
  for (auto* option :
       {app.add_option("--listen", listen), app.add_option("--stale", stale),
        app.add_option("--thresholds", thresholds), app.add_option("--tiles", options.tiles)}) {
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  app.add_option("log", logs);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
    if (options.help || options.version) return options;
    if (app.count("--listen") > 0) {
      const auto address = ParseListenAddress(listen);
      if (!address) throw BadValue{"--listen takes ADDRESS, ADDRESS:PORT or :PORT"};
      options.listen = *address;
    }
    if (app.count("--stale") > 0) options.staleSeconds = ParseStale(stale);
    if (app.count("--thresholds") > 0) {
      options.thresholds = map::ParseThresholds(thresholds, error);
      if (!options.thresholds) return std::nullopt;
    }
    if (!options.tiles.empty() && !options.tiles.starts_with("https://") &&
        !options.tiles.starts_with("http://")) {
      throw BadValue{"--tiles takes an http:// or https:// URL with {z}, {x} and {y}"};
    }
  } catch (const CLI::ParseError& fault) {
    error = std::string(fault.what()) + " (see --help)";
    return std::nullopt;
  } catch (const BadValue& bad) {
    error = bad.text;
    return std::nullopt;
  }
  if (logs.size() != 1) {
    error = logs.empty() ? "no log given (see --help)" : "one log only (see --help)";
    return std::nullopt;
  }
  options.log = logs.front();
  return options;
}

}  // namespace ostrel::live
