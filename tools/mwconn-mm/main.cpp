// mwconn-mm: MWconn's semaphore and shared record on Linux, with the radio
// fields of the modem that ModemManager manages, so that Ostrel logs real
// radio data where MWconn does not run.
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <charconv>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ModemWatch.h"
#include "OptionCursor.h"
#include "PrintableText.h"
#include "RadioMapping.h"
#include "SharedRecord.h"
#include "SimObjects.h"
#include "SimRecord.h"

namespace mwconnmm {

namespace {

constexpr std::size_t kRecordSize = 984;

constexpr std::string_view kHelp =
    "Usage: mwconn-mm [options]\n"
    "Stands in for MWconn on Linux: creates its semaphore \"MWconn_Aktivsignal\" and its shared\n"
    "record \"MWCONN_IO\" (or \"Global\\MWCONN_IO\"), each name followed by the instance suffix,\n"
    "for this user only, and keeps the record's radio fields current from ModemManager over\n"
    "D-Bus. Prints one line \"ready: ...\" once the objects exist and one line \"record: ...\"\n"
    "per change. Without a modem it keeps running and writes the record as \"no signal\":\n"
    "every field 0 or empty. Removes the objects on SIGINT, SIGTERM or SIGHUP.\n"
    "\n"
    "Options:\n"
    "  -i, --instance SUFFIX  appended to every object name, as Ostrel's -instance (default none)\n"
    "  -g, --global           create the record as \"Global\\MWCONN_IO\" (default \"MWCONN_IO\")\n"
    "  -m, --modem MODEM      the modem's number (as mmcli -m takes it) or D-Bus path (default\n"
    "                         the first); followed when it is plugged in again\n"
    "  -r, --rate SECONDS     how often the modem measures its signal and the location is\n"
    "                         read (default 1)\n"
    "      --once             print the fields it would publish and end, creating nothing\n"
    "                         (Signal.Setup is called as in a run, so it waits one period)\n"
    "      --replace          remove objects of these names left behind by a killed instance\n"
    "  -h, --help             this text\n"
    "\n"
    "Fields: NetworkType 1 for GSM/GPRS/EDGE, 2 for UMTS/HSPA, 0 otherwise; SignalStrength in\n"
    "whole dBm from the Signal interface (GSM RSSI, UMTS RSCP, LTE or 5G RSRP, else RSSI,\n"
    "else SignalQuality: 1..100 % as -113..-51 dBm); NetworkName and PLMN the operator's name\n"
    "and code; LAC (the TAC for LTE and 5G) and CID from the 3GPP location, in decimal up to\n"
    "99999, larger ones as a letter and four base-62 digits (\"~\" and four digits for 5G cells\n"
    "beyond 768369471, which can coincide: the \"record:\" line then gives the cell in full).\n"
    "ModemManager's environment: the system bus, or DBUS_SYSTEM_BUS_ADDRESS.\n";

struct Options {
  std::string suffix;
  bool global = false;
  WatchOptions watch;
  bool once = false;
  bool replace = false;
  bool help = false;
};

using mwconnsim::OptionCursor;
using mwconnsim::UsageError;

Options ParseOptions(int argc, char** argv) {
  Options options;
  OptionCursor cursor(argc, argv);
  while (cursor.Next()) {
    const std::string& option = cursor.Option();
    if (option == "-h" || option == "--help") {
      options.help = true;
    } else if (option == "-i" || option == "--instance") {
      options.suffix = cursor.Value();
    } else if (option == "-g" || option == "--global") {
      options.global = true;
    } else if (option == "-m" || option == "--modem") {
      options.watch.modem = cursor.Value();
      if (options.watch.modem.empty()) throw UsageError("--modem needs a number or a path");
    } else if (option == "-r" || option == "--rate") {
      const std::string text = cursor.Value();
      unsigned seconds = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      if (error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
          seconds > 3600) {
        throw UsageError("--rate takes whole seconds from 1 to 3600");
      }
      options.watch.refreshSeconds = seconds;
    } else if (option == "--once") {
      options.once = true;
    } else if (option == "--replace") {
      options.replace = true;
    } else {
      throw UsageError("unknown option " + option);
    }
  }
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
std::string Describe(const mwconnsim::RadioFields& fields,
                     const std::optional<ModemReading>& reading) {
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

mwconnsim::RadioFields FieldsOf(const std::optional<ModemReading>& reading) {
  return reading ? FieldsFor(*reading) : NoModemFields();
}

int RunOnce(const Options& options) {
  Loop loop;
  ModemWatch watch(
      options.watch, [] {}, Say, Warn);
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
  const std::string mappingName =
      (options.global ? "Global\\MWCONN_IO" : "MWCONN_IO") + options.suffix;
  // The record exists before the semaphore, which tells Ostrel that it does.
  SharedRecord record(mappingName, kRecordSize, options.replace);
  mwconnsim::SimObjectsRequest request;
  request.semaphoreName = "MWconn_Aktivsignal" + options.suffix;
  request.replace = options.replace;
  const std::unique_ptr<mwconnsim::SimObjects> semaphore = mwconnsim::CreateSimObjects(request);

  Loop loop;
  std::optional<mwconnsim::RadioFields> published = NoModemFields();
  const ModemWatch* watching = nullptr;
  // Whether the last publication failed: said once, not at every attempt.
  bool failing = false;
  // Runs from the loop: nothing may escape it. A failed publication ends
  // nothing: the record keeps the update published last, and the next
  // change or refresh tries again, as giving up would leave Ostrel without
  // any record for the rest of the drive.
  const auto publish = [&] {
    if (watching == nullptr) return;
    const std::optional<ModemReading> reading = watching->Reading();
    const mwconnsim::RadioFields fields = FieldsOf(reading);
    if (fields == published) return;
    try {
      std::vector<std::uint8_t> bytes(kRecordSize);
      if (const auto error = mwconnsim::WriteRadioFields(bytes.data(), bytes.size(), fields)) {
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
      std::to_string(kRecordSize) + " bytes, owner only)");
  Say("record: " + Describe(*published, std::nullopt));
  publish();
  loop.Every(options.watch.refreshSeconds * 1000, [&] {
    watch.RefreshLocation();
    publish();
  });
  loop.Run();
  return loop.Code();
}

}  // namespace

}  // namespace mwconnmm

int main(int argc, char** argv) {
  using namespace mwconnmm;
  try {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
      std::cout << kHelp << std::flush;
      return 0;
    }
    if (options.once) return RunOnce(options);
    const int result = RunPublishing(options);
    Say("stopped: objects removed");
    return result;
  } catch (const UsageError& error) {
    std::cerr << "mwconn-mm: " << error.what() << " (--help shows the options)" << std::endl;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "mwconn-mm: " << error.what() << std::endl;
    return 1;
  }
}
