// mwconn-mm: MWconn's semaphore and shared record on Linux, with the radio
// fields of the modem that ModemManager manages, so that Ostrel logs real
// radio data where MWconn does not run.
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LogFile.h"
#include "MWconnObjects.h"
#include "MWconnRecord.h"
#include "ModemWatch.h"
#include "PrintableText.h"
#include "RadioLog.h"
#include "RadioLogMapping.h"
#include "RadioMapping.h"
#include "SharedRecord.h"
#include "ToolCommandLine.h"

namespace mwconnmm {

namespace {

namespace layout = ostrel::mwconnlayout;
using mwconnstandin::RadioFields;

constexpr const char* kDescription =
    "Stands in for MWconn on Linux: creates its semaphore \"MWconn_Aktivsignal\" and its shared\n"
    "record \"MWCONN_IO\" (or \"Global\\MWCONN_IO\"), each name followed by the instance suffix,\n"
    "for this user only, and keeps the record's radio fields current from ModemManager over\n"
    "D-Bus. Prints one line \"ready: ...\" once the objects exist and one line \"record: ...\"\n"
    "per change. Without ModemManager or a modem it keeps running and writes the record as\n"
    "\"no signal\": every field 0 or empty. Removes the objects on SIGINT, SIGTERM or SIGHUP.\n";

constexpr const char* kFooter =
    "Fields: NetworkType 1 for GSM/GPRS/EDGE, 2 for UMTS/HSPA, 0 otherwise; SignalStrength in\n"
    "whole dBm from the Signal interface (GSM RSSI, UMTS RSCP, LTE or 5G RSRP, else RSSI,\n"
    "else SignalQuality: 1..100 % as -113..-51 dBm); NetworkName and PLMN the operator's name\n"
    "and code; LAC (the TAC for LTE and 5G) and CID from the 3GPP location, in decimal up to\n"
    "99999, larger ones as a letter and four base-62 digits (\"~\" and four digits for 5G cells\n"
    "beyond 768369471, which can coincide: the \"record:\" line then gives the cell in full).\n"
    "--radio-log: a CSV file with a header line, one line whenever what the modem reports\n"
    "changes (at most one per --rate): technology, MCC, MNC, area code, cell, PCI, channel,\n"
    "every level of the Signal interface, quality, state and the published SignalStrength.\n"
    "--cell-log: a CSV file with one line per cell (serving and neighbours) of each changed\n"
    "GetCellInfo answer. Both are appended to; a value the modem does not give is empty.\n"
    "The columns and their units: man mwconn-mm.\n"
    "ModemManager's environment: the system bus, or DBUS_SYSTEM_BUS_ADDRESS.\n";

struct Options {
  std::string suffix;
  bool global = false;
  WatchOptions watch;
  bool once = false;
  bool replace = false;
  std::string radioLog, cellLog;
};

// The options; none when the tool is to end at once with the exit code in
// `exitCode` (help, version, a usage error).
std::optional<Options> ParseOptions(int argc, char** argv, int& exitCode) {
  Options options;
  toolcli::ToolApp app("mwconn-mm", "Usage: mwconn-mm [options]", kDescription, kFooter);
  app.add_option("-i,--instance", options.suffix,
                 "appended to every object name, as Ostrel's -instance (default none)")
      ->type_name("SUFFIX");
  app.add_flag("-g,--global", options.global,
               "create the record as \"Global\\MWCONN_IO\" (default \"MWCONN_IO\")");
  app.add_option("-m,--modem", options.watch.modem,
                 "the modem's number (as mmcli -m takes it) or D-Bus path (default\n"
                 "the first); followed when it is plugged in again")
      ->type_name("MODEM")
      ->check(toolcli::Check([](const std::string& text) { return !text.empty(); },
                             "needs a number or a path"));
  app.add_option("-r,--rate,--signal-rate", options.watch.refreshSeconds,
                 "how often the modem measures its signal (Signal.Setup), the\n"
                 "location and cells are read, and at most how often the radio log\n"
                 "gets a line (default 1)")
      ->type_name("SECONDS")
      ->check(toolcli::Check(
          [](const std::string& text) {
            unsigned seconds = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), seconds);
            return error == std::errc() && end == text.data() + text.size() && seconds >= 1 &&
                   seconds <= 3600;
          },
          "takes whole seconds from 1 to 3600"));
  app.add_flag("--once", options.once,
               "print the fields it would publish and end, creating nothing\n"
               "(Signal.Setup is called as in a run, so it waits one period);\n"
               "without ModemManager on the bus it says so and ends with 1");
  app.add_option("--radio-log", options.radioLog,
                 "append a line to FILE whenever the modem's report changes\n"
                 "(created for its owner only, a header line first)")
      ->type_name("FILE");
  app.add_option("--cell-log", options.cellLog,
                 "append the serving and neighbour cells of GetCellInfo to FILE,\n"
                 "one line per cell and update")
      ->type_name("FILE");
  app.add_flag("--replace", options.replace,
               "remove objects of these names left behind by a killed instance");
  if (const auto code = app.Parse(argc, argv)) {
    exitCode = *code;
    return std::nullopt;
  }
  options.watch.cellInfo = !options.radioLog.empty() || !options.cellLog.empty();
  return options;
}

// Every line carries texts from outside (the operator's name, the modem's
// model, ModemManager's error messages): none reaches the terminal raw.
void Say(std::string_view line) {
  std::cout << tooltext::Printable(line) << '\n' << std::flush;
}

void Warn(std::string_view line) {
  std::cerr << "mwconn-mm: " << tooltext::Printable(line) << '\n' << std::flush;
}

// The fields as published; a cell whose identifier only fits the record in
// its marked, reduced form follows in full, so that a log's CID can be told
// back to its cell.
std::string Describe(const RadioFields& fields, const std::optional<ModemReading>& reading) {
  std::string text = "NetworkType = " + std::to_string(fields.networkType) +
                     ", SignalStrength = " + std::to_string(fields.signalStrength) +
                     ", NetworkName = " + fields.networkName + ", PLMN = " + fields.plmn +
                     ", LAC = " + fields.lac + ", CID = " + fields.cid;
  if (const auto cell = reading ? WideCellIdentity(*reading) : std::nullopt) {
    text += " (cell " + std::to_string(*cell) + ")";
  }
  return text;
}

struct LoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

// The main loop, and the requests to end it.
class Loop {
 public:
  Loop() : Loop_(g_main_loop_new(nullptr, FALSE)) {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
      Sources_.push_back(g_unix_signal_add(number, &Loop::OnEndRequest, this));
    }
    // A reader of our output that went away must not end us before the
    // objects are removed.
    signal(SIGPIPE, SIG_IGN);
  }
  ~Loop() {
    for (guint source : Sources_) g_source_remove(source);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  void Run() { g_main_loop_run(Loop_.get()); }
  void Quit(int code) {
    Code_ = code;
    g_main_loop_quit(Loop_.get());
  }
  int Code() const { return Code_; }

  // Calls `tick` every so many milliseconds while the loop runs.
  void Every(unsigned milliseconds, std::function<void()> tick) {
    Tick_ = std::move(tick);
    Sources_.push_back(g_timeout_add(
        milliseconds,
        +[](gpointer data) -> gboolean {
          static_cast<Loop*>(data)->Tick_();
          return G_SOURCE_CONTINUE;
        },
        this));
  }

 private:
  static gboolean OnEndRequest(gpointer data) {
    static_cast<Loop*>(data)->Quit(0);
    return G_SOURCE_CONTINUE;
  }

  std::unique_ptr<GMainLoop, LoopUnref> Loop_;
  std::vector<guint> Sources_;
  std::function<void()> Tick_;
  int Code_ = 0;
};

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The radio log and the cell log, each when asked for. A failed write is
// said once per file and ends nothing: the record matters more.
class RadioLogs {
 public:
  RadioLogs(const Options& options)
      : Gate_(static_cast<std::int64_t>(options.watch.refreshSeconds) * 1000) {
    if (!options.radioLog.empty())
      Radio_ = std::make_unique<LogFile>(options.radioLog, ostrel::radiolog::RadioHeaderLine());
    if (!options.cellLog.empty())
      Cells_ = std::make_unique<LogFile>(options.cellLog, ostrel::radiolog::CellHeaderLine());
  }

  // The current report; without a modem, a line with the state "absent" and
  // nothing else, so that the log shows the gap.
  // `last`: the tool ends; a change held back by the interval is written.
  void Note(const std::optional<ModemReading>& reading, std::optional<std::int32_t> published,
            bool last = false) {
    const std::int64_t now = NowMs();
    if (Radio_) {
      ostrel::radiolog::RadioLine line;
      if (reading) {
        line = RadioLineFor(*reading, now, published);
      } else {
        line.timeMs = now;
        line.state = "absent";
      }
      if (const auto due = Gate_.Offer(line, last))
        Write(*Radio_, RadioFailed_, FormatRadioLine(*due));
    }
    if (Cells_) {
      const auto cells =
          reading ? CellLinesFor(reading->cells, now) : std::vector<ostrel::radiolog::CellLine>{};
      if (SameCells(cells, LastCells_)) return;
      LastCells_ = cells;
      for (const auto& cell : cells) Write(*Cells_, CellsFailed_, FormatCellLine(cell));
    }
  }

 private:
  static void Write(LogFile& file, bool& failing, const std::string& line) {
    const std::string error = file.Append(line);
    if (!error.empty() && !failing) Warn(error + "; the next lines are tried again");
    if (error.empty() && failing) Warn(file.Path() + " is written again");
    failing = !error.empty();
  }

  std::unique_ptr<LogFile> Radio_, Cells_;
  RadioLineGate Gate_;
  std::vector<ostrel::radiolog::CellLine> LastCells_;
  bool RadioFailed_ = false, CellsFailed_ = false;
};

RadioFields FieldsOf(const std::optional<ModemReading>& reading) {
  return reading ? FieldsFor(*reading) : NoModemFields();
}

constexpr std::string_view kNoModemManager =
    "ModemManager is not on the bus (nobody owns org.freedesktop.ModemManager1)";

int RunOnce(const Options& options) {
  Loop loop;
  ModemWatch watch(
      options.watch, [] {}, Say, Warn);
  // As mmcli -L: without ModemManager there is nothing to print.
  if (!watch.ModemManagerPresent()) {
    Warn(kNoModemManager);
    return 1;
  }
  if (!watch.Settled()) {
    // Looked at often, so that the answer comes as soon as the values are in.
    loop.Every(100, [&] {
      if (watch.Settled()) loop.Quit(0);
    });
    loop.Run();
  }
  const std::optional<ModemReading> reading = watch.Reading();
  Say(Describe(FieldsOf(reading), reading));
  return 0;
}

int RunPublishing(const Options& options) {
  const std::string mappingName = mwconnstandin::MappingName(options.global, options.suffix);
  // The record exists before the semaphore, which tells Ostrel that it does.
  SharedRecord record(mappingName, layout::kRecordSize, options.replace);
  mwconnstandin::ObjectsRequest request;
  request.semaphoreName = mwconnstandin::SemaphoreName(options.suffix);
  request.replace = options.replace;
  const std::unique_ptr<mwconnstandin::MWconnObjects> semaphore =
      mwconnstandin::CreateMWconnObjects(request);

  RadioLogs logs(options);
  Loop loop;
  std::optional<RadioFields> published = NoModemFields();
  const ModemWatch* watching = nullptr;
  // Whether the last publication failed: said once, not at every attempt.
  bool failing = false;
  // Whether ModemManager was on the bus when last looked at: its going and
  // coming are said once each, not at every refresh.
  std::optional<bool> modemManagerPresent;
  const auto notePresence = [&] {
    const bool present = watching->ModemManagerPresent();
    if (present == modemManagerPresent) return;
    if (!present) {
      Warn(std::string(modemManagerPresent ? "ModemManager left the bus" : kNoModemManager) +
           "; the record says \"no signal\" while the tool waits for it");
    } else if (modemManagerPresent) {
      Warn("ModemManager is on the bus: following its modems");
    }
    modemManagerPresent = present;
  };
  // Runs from the loop: nothing may escape it. A failed publication ends
  // nothing: the record keeps the update published last, and the next
  // change or refresh tries again, as giving up would leave Ostrel without
  // any record for the rest of the drive.
  const auto publish = [&] {
    if (watching == nullptr) return;
    notePresence();
    const std::optional<ModemReading> reading = watching->Reading();
    const RadioFields fields = FieldsOf(reading);
    logs.Note(reading, reading ? std::optional<std::int32_t>(fields.signalStrength) : std::nullopt);
    if (fields == published) return;
    try {
      std::vector<std::uint8_t> bytes(layout::kRecordSize);
      if (const auto error = mwconnstandin::WriteRadioFields(bytes.data(), bytes.size(), fields)) {
        throw std::runtime_error(*error);
      }
      record.Publish(bytes);
      published = fields;
      if (failing) Warn("the record is current again");
      failing = false;
      Say("record: " + Describe(fields, reading));
    } catch (const std::exception& error) {
      if (!failing) {
        Warn(std::string(error.what()) +
             "; the record keeps the update published last, and each next update tries again");
      }
      failing = true;
    }
  };
  ModemWatch watch(options.watch, publish, Say, Warn);
  watching = &watch;
  Say("ready: semaphore /" + request.semaphoreName + ", record /" + mappingName + " (" +
      std::to_string(layout::kRecordSize) + " bytes, owner only)");
  Say("record: " + Describe(*published, std::nullopt));
  publish();
  loop.Every(options.watch.refreshSeconds * 1000, [&] {
    watch.RefreshLocation();
    publish();
  });
  loop.Run();
  const std::optional<ModemReading> reading = watch.Reading();
  logs.Note(reading,
            reading ? std::optional<std::int32_t>(FieldsOf(reading).signalStrength) : std::nullopt,
            true);
  return loop.Code();
}

}  // namespace

}  // namespace mwconnmm

int main(int argc, char** argv) {
  using namespace mwconnmm;
  try {
    int exitCode = 0;
    const std::optional<Options> options = ParseOptions(argc, argv, exitCode);
    if (!options) return exitCode;
    if (options->once) return RunOnce(*options);
    const int result = RunPublishing(*options);
    Say("stopped: objects removed");
    return result;
  } catch (const std::exception& error) {
    std::cerr << "mwconn-mm: " << error.what() << std::endl;
    return 1;
  }
}
