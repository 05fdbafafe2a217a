// mwconn-sim: stands in for MWconn, the connection manager whose shared
// record Ostrel reads. It creates MWconn's semaphore and record, fills the
// record's radio fields, and changes them on command from standard input or a
// timed script, so that Ostrel can be tried and tested without a modem.
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MWconnObjects.h"
#include "MWconnRecord.h"
#include "SimRadio.h"
#include "SimRecord.h"
#include "SimScript.h"
#include "ToolCommandLine.h"

namespace mwconnsim {

namespace {

using mwconnstandin::CreateMWconnObjects;
using mwconnstandin::MWconnObjects;
using mwconnstandin::ObjectsRequest;
using mwconnstandin::RouteEndRequests;
using mwconnstandin::SystemObjectName;
using toolcli::UsageError;
namespace layout = ostrel::mwconnlayout;

constexpr const char* kDescription =
    "Stands in for MWconn: creates its semaphore \"MWconn_Aktivsignal\" and its shared record\n"
    "\"MWCONN_IO\" (or \"Global\\MWCONN_IO\"), each name followed by the instance suffix, fills\n"
    "the record's radio fields and changes them on command. Prints one line \"ready: ...\" once\n"
    "the objects exist and one line per change. Removes the objects when it ends: on \"quit\",\n"
    "on SIGINT, SIGTERM or SIGHUP (Ctrl+C on Windows), and at the end of standard input once\n"
    "the script has run (unless --stay).\n";

struct Options {
  std::string suffix;
  bool global = false;
  bool readOnly = false;
  std::size_t size = layout::kRecordSize;
  bool semaphore = true;
  bool record = true;
  bool stay = false;
  bool replace = false;
  std::optional<std::string> scriptPath;
  std::string radioLogPath;
  // The field values, as commands run before the objects are announced. A
  // default that does not fit a small record is left out; a given value must
  // fit.
  struct FieldSetting {
    std::string command;
    bool given = false;
  };
  std::vector<FieldSetting> fields{{"type 2"},     {"signal -85"}, {"name Simulated"},
                                   {"plmn 26201"}, {"lac 4711"},   {"cid 12345"}};
};

void SetField(Options& options, std::string_view command, const std::string& value) {
  for (Options::FieldSetting& field : options.fields) {
    if (field.command.compare(0, command.size() + 1, std::string(command) + " ") == 0) {
      field.command = std::string(command) + " " + value;
      field.given = true;
    }
  }
}

bool WholeNumber(const std::string& text, std::size_t low, std::size_t high) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// The options; none when the tool is to end at once with the exit code in
// `exitCode` (help, version, a usage error).
std::optional<Options> ParseOptions(int argc, char** argv, int& exitCode) {
  Options options;
  toolcli::ToolApp app("mwconn-sim", "Usage: mwconn-sim [options]", kDescription,
                       "Commands (standard input and script):\n" + std::string(CommandSummary()) +
                           std::string(RadioCommandSummary()));
  app.add_option("-i,--instance", options.suffix,
                 "appended to every object name, as Ostrel's -instance (default none)")
      ->type_name("SUFFIX");
  app.add_flag("-g,--global", options.global,
               "create the record as \"Global\\MWCONN_IO\" (default \"MWCONN_IO\")");
  app.add_flag("-r,--read-only", options.readOnly,
               "others may open the record for reading only (default full access)");
  app.add_option("--size", options.size,
                 "size of the record (default 984; smaller ones are refused by Ostrel)")
      ->type_name("BYTES")
      ->check(toolcli::Check([](const std::string& text) { return WholeNumber(text, 1, 1u << 20); },
                             "takes a number of bytes from 1 to 1048576"));
  app.add_flag_callback(
      "--no-semaphore", [&] { options.semaphore = false; },
      "create no semaphore (MWconn seems not to run)");
  app.add_flag_callback(
      "--no-record", [&] { options.record = false; }, "create no record");
  const auto field = [&](const char* names, const char* command, const char* value,
                         const char* text) {
    app.add_option_function<std::string>(
           names, [&options, command](const std::string& v) { SetField(options, command, v); },
           text)
        ->type_name(value);
  };
  field("-t,--type", "type", "N", "NetworkType: 1 GPRS, 2 UMTS, other values unknown (default 2)");
  field("-s,--signal", "signal", "DBM", "SignalStrength in dBm (default -85)");
  field("-n,--name", "name", "TEXT", "NetworkName (default \"Simulated\")");
  field("-p,--plmn", "plmn", "TEXT", "PLMN (default \"26201\")");
  field("-l,--lac", "lac", "TEXT", "LAC (default \"4711\")");
  field("-c,--cid", "cid", "TEXT", "CID (default \"12345\")");
  app.add_option_function<std::string>(
         "--script", [&](const std::string& path) { options.scriptPath = path; },
         "runs lines \"<seconds> <command>\" that long after start, e.g.\n"
         "\"2.5 signal -87\"; '#' starts a comment line")
      ->type_name("FILE");
  app.add_option("--radio-log", options.radioLogPath,
                 "append a radio log line to FILE at each change of the radio\n"
                 "(tech, level and the record's signal, plmn, lac, cid), a header\n"
                 "line first when the file is new or empty")
      ->type_name("FILE");
  app.add_flag("--stay", options.stay, "keep running at the end of standard input");
  app.add_flag("--replace", options.replace,
               "remove objects of these names left behind by a killed\n"
               "simulator first (POSIX; on Windows they die with it)");
  if (const auto code = app.Parse(argc, argv)) {
    exitCode = *code;
    return std::nullopt;
  }
  return options;
}

// What the main thread waits for: lines of standard input, its end, and
// requests to end.
struct Event {
  enum class Kind { Line, EndOfInput, EndRequest } kind;
  std::string line;
};

class EventQueue {
 public:
  void Push(Event event) {
    {
      std::lock_guard lock(Mutex_);
      Events_.push_back(std::move(event));
    }
    Changed_.notify_one();
  }

  // The next event, or none once `deadline` has passed.
  std::optional<Event> WaitUntil(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(Mutex_);
    const auto ready = [this] { return !Events_.empty(); };
    if (deadline) {
      if (!Changed_.wait_until(lock, *deadline, ready)) return std::nullopt;
    } else {
      Changed_.wait(lock, ready);
    }
    Event event = std::move(Events_.front());
    Events_.pop_front();
    return event;
  }

 private:
  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::deque<Event> Events_;
};

void Say(std::string_view line) {
  std::cout << line << '\n' << std::flush;
}

// Checks commands against a scratch record of the same size, so that a bad
// option or script line is reported before any object exists.
void CheckCommands(const Options& options, const std::vector<ScriptStep>& script) {
  std::vector<std::uint8_t> scratch(options.size);
  SimRecord record(options.record ? scratch.data() : nullptr, scratch.size());
  if (options.record) {
    for (const Options::FieldSetting& field : options.fields) {
      const SimReply reply = record.Execute(field.command);
      if (reply.kind == SimReply::Kind::Error && field.given) throw UsageError(reply.text);
    }
  }
  SimRadio radio;
  for (const ScriptStep& step : script) {
    const SimReply reply = radio.Execute(step.command).value_or(record.Execute(step.command));
    if (reply.kind == SimReply::Kind::Error) {
      throw UsageError(*options.scriptPath + ":" + std::to_string(step.lineNumber) + ": " +
                       reply.text);
    }
  }
}

// The radio log: a line whenever the simulated radio changes, written whole
// and flushed, so that a reader following the file sees each at once.
class RadioLogFile {
 public:
  explicit RadioLogFile(const std::string& path) : Path_(path) {
    std::error_code error;
    const bool empty =
        !std::filesystem::exists(path, error) || std::filesystem::file_size(path, error) == 0;
    File_.open(path, std::ios::binary | std::ios::app);
    if (!File_) throw std::runtime_error(path + ": cannot be opened for appending");
    if (empty) Append(ostrel::radiolog::RadioHeaderLine());
  }

  void Note(const SimRadio& radio) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const ostrel::radiolog::RadioLine line = radio.Line(now);
    if (Last_ && line.SameReport(*Last_)) return;
    Last_ = line;
    Append(ostrel::radiolog::FormatRadioLine(line));
  }

 private:
  void Append(const std::string& line) {
    File_ << line << '\n' << std::flush;
    if (!File_) throw std::runtime_error(Path_ + ": cannot be written");
  }

  std::string Path_;
  std::ofstream File_;
  std::optional<ostrel::radiolog::RadioLine> Last_;
};

std::string ReadyLine(const Options& options, const ObjectsRequest& request) {
  std::string line = "ready:";
  if (options.semaphore) line += " semaphore " + SystemObjectName(request.semaphoreName);
  if (options.semaphore && options.record) line += ",";
  if (options.record) {
    line += " record " + SystemObjectName(request.mappingName) + " (" +
            std::to_string(options.size) + " bytes, " +
            (options.readOnly ? "read-only" : "full access") + ")";
  }
  if (!options.semaphore && !options.record) line += " no objects";
  return line;
}

int Run(const Options& options) {
  const auto events = std::make_shared<EventQueue>();
  RouteEndRequests([events] { events->Push({Event::Kind::EndRequest, {}}); });

  std::vector<ScriptStep> script;
  if (options.scriptPath) script = ReadScript(*options.scriptPath);
  CheckCommands(options, script);

  ObjectsRequest request;
  if (options.semaphore) request.semaphoreName = mwconnstandin::SemaphoreName(options.suffix);
  if (options.record)
    request.mappingName = mwconnstandin::MappingName(options.global, options.suffix);
  request.recordSize = options.size;
  request.readOnly = options.readOnly;
  request.replace = options.replace;
  const std::unique_ptr<MWconnObjects> objects = CreateMWconnObjects(request);

  SimRecord record(objects->Record(), options.size);
  SimRadio radio;
  std::optional<RadioLogFile> radioLog;
  if (!options.radioLogPath.empty()) radioLog.emplace(options.radioLogPath);
  if (options.record) {
    for (const Options::FieldSetting& field : options.fields) {
      radio.Execute(field.command);
      record.Execute(field.command);
    }
  }
  if (radioLog) radioLog->Note(radio);
  Say(ReadyLine(options, request));

  // The reader may still wait in a read when the simulator ends: it is not
  // joined, and it holds the queue it pushes into, so the queue outlives it.
  std::thread([events] {
    std::string line;
    while (std::getline(std::cin, line)) events->Push({Event::Kind::Line, line});
    events->Push({Event::Kind::EndOfInput, {}});
  }).detach();

  const auto start = std::chrono::steady_clock::now();
  std::size_t nextStep = 0;
  bool inputEnded = false;
  const auto execute = [&](std::string_view command) {
    std::optional<SimReply> reply = radio.Execute(command);
    if (!reply) reply = record.Execute(command);
    if (!reply->text.empty()) Say(reply->text);
    if (radioLog) radioLog->Note(radio);
    return reply->kind != SimReply::Kind::Quit;
  };
  for (;;) {
    const bool scriptDone = nextStep == script.size();
    if (inputEnded && scriptDone && !options.stay) break;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (!scriptDone) deadline = start + script[nextStep].at;
    const std::optional<Event> event = events->WaitUntil(deadline);
    if (!event) {
      if (!execute(script[nextStep++].command)) break;
    } else if (event->kind == Event::Kind::Line) {
      if (!execute(event->line)) break;
    } else if (event->kind == Event::Kind::EndOfInput) {
      inputEnded = true;
    } else {
      break;
    }
  }
  return 0;
}

}  // namespace

}  // namespace mwconnsim

int main(int argc, char** argv) {
  using namespace mwconnsim;
  try {
    int exitCode = 0;
    const std::optional<Options> options = ParseOptions(argc, argv, exitCode);
    if (!options) return exitCode;
    const int result = Run(*options);
    Say("stopped: objects removed");
    return result;
  } catch (const UsageError& error) {
    std::cerr << "mwconn-sim: " << error.what() << " (--help shows the options)" << std::endl;
    return toolcli::kUsageExit;
  } catch (const std::exception& error) {
    std::cerr << "mwconn-sim: " << error.what() << std::endl;
    return 1;
  }
}
