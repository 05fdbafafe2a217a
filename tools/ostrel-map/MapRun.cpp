#include "MapRun.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Database.h"
#include "Grid.h"
#include "LogReader.h"
#include "MapWriter.h"
#include "PartFile.h"
#include "RadioClasses.h"
#include "RadioJoin.h"
#include "SafeText.h"
#include "Summary.h"

namespace ostrel::map {
namespace {

namespace fs = std::filesystem;

// "-" names standard input or output.
bool IsStandard(const std::string& name) {
  return name == "-";
}

// What can be told of an input without opening it, before anything is read
// or written: that it is not there, or is a folder. Whether it may be read
// shows when it is opened.
void CheckInput(const std::string& name) {
  if (IsStandard(name)) return;
  std::error_code error;
  const fs::file_status status = fs::status(fs::path(name), error);
  if (status.type() == fs::file_type::directory) {
    throw RunError{"cannot read " + name + ": a folder"};
  }
  if (status.type() == fs::file_type::not_found) {
    throw RunError{"cannot read " + name + ": no such file"};
  }
}

// One input, opened once and read once from its first line to its end: a
// pipe or a FIFO cannot be read again, and a file that is read twice may
// have changed in between.
class Input {
 public:
  Input(const std::string& name, std::istream& standardInput, const LogReader::WarningSink& warn)
      : name_(name),
        file_(IsStandard(name) ? std::ifstream() : std::ifstream(fs::path(name), std::ios::binary)),
        stream_(IsStandard(name) ? standardInput : file_),
        reader_(stream_, name, warn) {
    if (!IsStandard(name) && !file_) {
      std::error_code error;
      throw RunError{"cannot read " + name +
                     (fs::exists(fs::path(name), error) ? ": access refused" : ": no such file")};
    }
  }
  LogReader& Reader() { return reader_; }
  void CheckRead() const {
    if (stream_.bad()) throw RunError{"cannot read " + name_ + ": read error"};
  }

 private:
  std::string name_;
  std::ifstream file_;
  std::istream& stream_;
  LogReader reader_;
};

OutputFormat FormatOf(const Options& options, const std::string& output) {
  if (options.format) return *options.format;
  if (IsStandard(output)) throw RunError{"give the format of standard output with --format"};
  const auto format = FormatOfFileName(output);
  if (!format) {
    throw RunError{"cannot tell the format of " + output +
                   " from its extension (.csv, .geojson, .gpx, .kml, .svg, .html, .gpkg, "
                   ".ocid.csv or .geosubmit.json)"};
  }
  return *format;
}

// An output must not be an input, nor named twice: it is replaced when the run ends.
void CheckOutputs(const Options& options) {
  bool standard = false;
  for (std::size_t i = 0; i < options.outputs.size(); ++i) {
    const std::string& output = options.outputs[i];
    const OutputFormat format = FormatOf(options, output);
    if (IsStandard(output)) {
      if (standard) throw RunError{"standard output is named twice"};
      if (format == OutputFormat::GeoPackage) {
        throw RunError{"a GeoPackage is a database and cannot go to standard output"};
      }
      standard = true;
      continue;
    }
    if (format == OutputFormat::GeoPackage && !GeoPackageAvailable()) {
      throw RunError{"cannot write " + output +
                     ": this ostrel-map was built without SQLite and writes no GeoPackage"};
    }
    // The same file under another name (a link) is caught by `equivalent`;
    // the same name spelled otherwise, for a file not made yet, by the paths.
    const auto same = [&](const std::string& other) {
      std::error_code linkError, outputError, otherError;
      if (fs::equivalent(fs::path(output), fs::path(other), linkError)) return true;
      const fs::path a = fs::weakly_canonical(fs::path(output), outputError);
      const fs::path b = fs::weakly_canonical(fs::path(other), otherError);
      return !outputError && !otherError && a == b;
    };
    for (const std::string& input : options.inputs) {
      if (!IsStandard(input) && same(input)) {
        throw RunError{"will not write over the input " + input};
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (same(options.outputs[j])) throw RunError{"output " + output + " is named twice"};
    }
  }
}

// An output is written under a name of its own beside the file it is for
// (see PartFile), and takes that file's place only once the whole run has
// succeeded: a run that fails part-way leaves an earlier output of the same
// name as it was, and no half-written one. So do the files a CSV table
// brings along (its column types, the grid's table). Standard output is
// written as the records come.
class Output {
 public:
  Output(std::string name, OutputFormat format, const Options& options,
         const SummaryOptions& summaryOptions, std::ostream& standardOutput)
      : name_(std::move(name)) {
    if (IsStandard(name_)) {
      CsvSides sides;
      sides.separator = options.csvSeparator;
      sides.radioColumns = summaryOptions.radioLogs;
      writer_ = format == OutputFormat::Csv ? MakeCsvWriter(standardOutput, sides)
                                            : MakeWriter(format, standardOutput, summaryOptions);
      return;
    }
    if (format == OutputFormat::GeoPackage) {
      // SQLite writes the file itself, by its name, and looks for its journal
      // beside it: in a folder of the run's own, where no other user can put
      // one. The part file is empty until then.
      writer_ = MakeGeoPackageWriter(Part(name_, PartFile::Place::PrivateFolder).Path().string(),
                                     summaryOptions.radioLogs);
      return;
    }
    PartFile& part = Part(name_);
    if (format == OutputFormat::Csv) {
      CsvSides sides;
      sides.separator = options.csvSeparator;
      sides.radioColumns = summaryOptions.radioLogs;
      const fs::path path(name_);
      sides.types = &Part(fs::path(path).replace_extension(".csvt")).Stream();
      if (options.gridMetres) {
        const fs::path grid = fs::path(path).replace_extension(".grid.csv");
        sides.grid = &Part(grid).Stream();
        sides.gridTypes = &Part(fs::path(grid).replace_extension(".csvt")).Stream();
      }
      writer_ = MakeCsvWriter(part.Stream(), sides);
    } else {
      writer_ = MakeWriter(format, part.Stream(), summaryOptions);
    }
  }

  MapWriter& Writer() { return *writer_; }

  void Finish(const Summary& summary, std::ostream& err) {
    writer_->Finish(summary);
    for (const auto& [name, part] : parts_) {
      if (!part->Close()) throw RunError{"cannot write " + name};
    }
    if (const std::string note = writer_->Note(); !note.empty()) {
      err << "ostrel-map: " << SafeText(name_) << ": " << SafeText(note) << '\n';
    }
  }

  // Puts the finished files in place of the output's names.
  void Commit() {
    for (const auto& [name, part] : parts_) {
      std::error_code error;
      part->Commit(error);
      if (error) throw RunError{"cannot write " + name + ": " + error.message()};
    }
  }

 private:
  PartFile& Part(const fs::path& path, PartFile::Place place = PartFile::Place::Beside) {
    std::error_code error;
    auto part = PartFile::Create(path, error, {}, place);
    if (!part) throw RunError{"cannot write " + path.string()};
    parts_.emplace_back(path.string(), std::move(part));
    return *parts_.back().second;
  }

  std::string name_;
  std::vector<std::pair<std::string, std::unique_ptr<PartFile>>> parts_;
  std::unique_ptr<MapWriter> writer_;
};

// The class boundaries of each network a header line may name: those given
// on the command line for all, else each network's defaults.
class RunThresholds {
 public:
  // `technology`: --technology, the boundaries of its main level for logs
  // whose header names no network.
  RunThresholds(const std::optional<Thresholds>& given,
                std::optional<radiolog::Technology> technology) {
    for (NetworkType network : kNetworks) {
      byNetwork_[static_cast<std::size_t>(network)] = given ? *given : DefaultThresholds(network);
    }
    if (technology && !given) {
      byNetwork_[static_cast<std::size_t>(NetworkType::Unknown)] =
          *PublishedThresholds(*technology, MainMetric(*technology));
    }
  }
  const Thresholds& For(NetworkType network) const {
    return byNetwork_[static_cast<std::size_t>(network)];
  }

 private:
  static constexpr std::array<NetworkType, 4> kNetworks{NetworkType::Unknown, NetworkType::GpsOnly,
                                                        NetworkType::Gprs, NetworkType::Umts};
  std::array<Thresholds, kNetworks.size()> byNetwork_;
};

// Lines skipped, with no record before them, that tell what an input is
// when most of them are sentences (a GPS-log) or hold control characters
// (binary data).
constexpr std::size_t kLinesToTell = 20;

// An input that gave no record ends the run: a map of nothing is not what
// was asked for, and the likeliest cause is the program's other log. Only
// a log with a header line and nothing after it (the program ran, the
// receiver never had a fix) is what it claims to be: it is said, and read.
void CheckRecords(const std::string& input, std::size_t records, const LogReader& reader,
                  const LogReader::WarningSink& warn) {
  if (records > 0) return;
  const std::string name = IsStandard(input) ? "standard input" : input;
  if (reader.LooksLikeGpsLog()) {
    throw RunError{name +
                   " holds NMEA sentences, not records: it looks like a GPS-log (-writelog); "
                   "give the output log (-file)"};
  }
  if (reader.LooksLikeBinary()) throw RunError{name + " holds no record: it is binary data"};
  if (reader.HeaderLines() > 0 && reader.SkippedLines() == 0 && warn) {
    warn(name + " holds no record, only its header line (no fix while the program ran)");
    return;
  }
  throw RunError{name + " holds no record"};
}

// What an input is, told by its first line: the radio logs and cell logs
// of mwconn-mm have header lines of their own; everything else is read as
// an output log, as is every input that is not a regular file.
enum class InputKind { OutputLog, RadioLog, CellLog };

InputKind KindOf(const std::string& name) {
  // A pipe or a FIFO is read once, by its reader: it is not looked into.
  std::error_code error;
  if (IsStandard(name) || !fs::is_regular_file(fs::path(name), error)) return InputKind::OutputLog;
  std::ifstream file(fs::path(name), std::ios::binary);
  std::string first;
  // A line longer than any header is an output log (or not a log at all),
  // which its reader tells.
  char c = 0;
  while (first.size() < 4096 && file.get(c) && c != '\n') first += c;
  if (radiolog::IsRadioHeader(first)) return InputKind::RadioLog;
  if (radiolog::IsCellHeader(first)) return InputKind::CellLog;
  return InputKind::OutputLog;
}

// Reads every radio log named into one track.
void ReadRadioLog(const std::string& name, RadioTrack& track, const LogReader::WarningSink& warn) {
  std::ifstream file(fs::path(name), std::ios::binary);
  if (!file) throw RunError{"cannot read " + name + ": access refused"};
  std::string header;
  std::getline(file, header);
  const std::size_t before = track.Size();
  track.Read(file, name, warn);
  if (file.bad()) throw RunError{"cannot read " + name + ": read error"};
  if (track.Size() == before && warn) warn(name + " holds no radio line, only its header");
}

// The records an input's clock offset is estimated from, and whether it is
// joined at all, are its first ones: an hour at a record a second, held
// before they go on.
constexpr std::size_t kOffsetRecords = 3600;

std::string SecondsText(std::int64_t ms) {
  char text[40];
  std::snprintf(text, sizeof text, "%+.3f s", static_cast<double>(ms) / 1000);
  return text;
}

// The network a log's header names, as a radio technology.
std::optional<radiolog::Technology> HeaderTechnology(NetworkType network,
                                                     std::optional<radiolog::Technology> given) {
  if (network == NetworkType::Gprs) return radiolog::Technology::Gsm;
  if (network == NetworkType::Umts) return radiolog::Technology::Umts;
  if (network == NetworkType::Unknown) return given;
  return std::nullopt;
}

void Run(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  // The input being read and its records so far, for the GPS-log check.
  const LogReader* reading = nullptr;
  const std::string* readingName = nullptr;
  std::size_t records = 0;
  const auto warn = [&](std::string_view text) {
    err << "ostrel-map: warning: " << SafeText(text) << '\n';
    // A GPS-log or binary data is told by its first lines; the rest of it,
    // however long (or endless: /dev/urandom), would only add a warning per
    // line before the same end.
    if (reading && records == 0 && reading->SkippedLines() >= kLinesToTell &&
        (reading->LooksLikeGpsLog() || reading->LooksLikeBinary())) {
      CheckRecords(*readingName, 0, *reading, nullptr);
    }
  };
  for (const std::string& input : options.inputs) CheckInput(input);
  CheckOutputs(options);
  // The radio logs are read whole first; the output logs stream past them.
  std::vector<std::string> logs;
  RadioTrack track;
  std::size_t radioLogs = 0, cellLogs = 0;
  for (const std::string& input : options.inputs) {
    switch (KindOf(input)) {
      case InputKind::OutputLog:
        logs.push_back(input);
        break;
      case InputKind::RadioLog:
        ++radioLogs;
        ReadRadioLog(input, track, warn);
        break;
      case InputKind::CellLog:
        ++cellLogs;
        break;
    }
  }
  track.Finish();
  if (logs.empty() && !options.inputs.empty())
    throw RunError{"no output log given, only radio or cell logs"};
  // The logs go into the database first; the summary and outputs follow
  // as without it.
  if (options.database && !logs.empty()) ImportIntoDatabase(options, logs, err);
  const bool joining = !track.Empty();
  const RadioClasses radioClasses(options.metric, options.thresholds);
  JoinSettings joinSettings;
  joinSettings.toleranceSeconds = options.radioToleranceSeconds;
  RadioJoin join(track, radioClasses, joinSettings);

  // Each record is classed by the network of its own run: the header line
  // before it in its file (a run appended without one has the file's last
  // header), else the defaults; so the classes of a file do not depend on
  // the files named before it. The legends of the maps, written before
  // the records, show the boundaries of the first header line that names a
  // network, looked for on the inputs' first lines. The inputs looked at
  // stay open, their first line kept for their reader; the others are
  // opened when their turn comes.
  std::vector<std::unique_ptr<Input>> inputs(logs.size());
  std::unique_ptr<StoredRecords> stored;
  LogHeader network;
  if (options.inputs.empty()) {
    // Drawn from the database: its records, a drive at a time.
    stored = ReadDatabase(*options.database);
    network = stored->FirstHeader();
  }
  for (std::size_t i = 0; i < inputs.size() && network.network == NetworkType::Unknown; ++i) {
    inputs[i] = std::make_unique<Input>(logs[i], in, warn);
    if (auto header = inputs[i]->Reader().FirstLineHeader()) network = *header;
  }
  const RunThresholds classes(options.thresholds, options.technology);
  const Thresholds& thresholds = classes.For(network.network);

  SummaryOptions summaryOptions;
  summaryOptions.thresholds = thresholds;
  summaryOptions.gapSeconds = options.gapSeconds;
  summaryOptions.radioLogs = radioLogs > 0;
  // With radio logs the legends show the boundaries of the technology met
  // first.
  for (std::size_t i = 0; i < track.Size(); ++i) {
    const radiolog::RadioLine line = track.Line(i);
    if (!line.technology) continue;
    const RadioClasses::Reading first = radioClasses.Read(line);
    if (first.thresholds) summaryOptions.thresholds = *first.thresholds;
    break;
  }

  std::vector<std::unique_ptr<Output>> outputs;
  bool toStandardOutput = false;
  for (const std::string& name : options.outputs) {
    toStandardOutput = toStandardOutput || IsStandard(name);
    outputs.push_back(
        std::make_unique<Output>(name, FormatOf(options, name), options, summaryOptions, out));
  }
  std::optional<Grid> grid;
  if (options.gridMetres) grid.emplace(*options.gridMetres);

  Summary summary(summaryOptions);
  RadioSummary radioSummary;
  radioSummary.radioLogs = radioLogs;
  radioSummary.cellLogs = cellLogs;
  radioSummary.radioLines = track.Size();
  radioSummary.metric = options.metric;
  radioSummary.technologyOption = options.technology.has_value();
  summary.AddSkipped(track.Skipped());
  int run = 0;
  // `joined`: the radio logs are joined to this record's file.
  const auto emit = [&](const LogRecord& record, const LogHeader& header, const std::string& file,
                        bool joined) {
    const Thresholds& own = classes.For(header.network);
    if (record.startsRun) {
      ++run;
      summary.AddRun(header, own, record.columns >= 5);
    }
    MapPoint point{record,
                   own.Classify(record),
                   run,
                   file,
                   record.time ? IsoText(*record.time) : std::string(),
                   SafeText(record.plmn),
                   SafeText(record.lac),
                   SafeText(record.cid),
                   header.network,
                   {}};
    point.radio.technology = HeaderTechnology(header.network, options.technology);
    if (joined) {
      RadioJoin::Result result = join.Join(record, point.signalClass);
      point.radio = result.radio;
      point.signalClass = result.signalClass;
      radioSummary.Add(result.radio, point.signalClass, result.fallback, result.thresholds);
    } else if (joining || options.technology) {
      radioSummary.Add(point.radio, point.signalClass, false, nullptr);
    }
    summary.Add(record, point.signalClass);
    if (grid) {
      grid->Add(record, point.signalClass, run, point.time, point.plmn, point.lac, point.cid,
                point.radio.metricValue);
    }
    for (auto& output : outputs) output->Writer().Write(point);
  };
  if (stored) {
    std::optional<std::int64_t> drive;
    std::string file;
    while (auto next = stored->Next()) {
      ++records;
      if (next->drive != drive) {
        drive = next->drive;
        file = SafeText(next->fileName);
        summary.AddFile();
        for (auto& output : outputs) output->Writer().BeginFile(file);
      }
      emit(next->record, next->header, file, false);
    }
    if (records == 0) throw RunError{"the database holds no record"};
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = logs[i];
    if (!inputs[i]) inputs[i] = std::make_unique<Input>(input, in, warn);
    LogReader& reader = inputs[i]->Reader();
    const std::string file = SafeText(input);
    const std::string shownName = IsStandard(input) ? "standard input" : input;
    summary.AddFile();
    for (auto& output : outputs) output->Writer().BeginFile(file);
    records = 0;
    reading = &reader;
    readingName = &input;

    bool joined = joining;
    const JoinCounts before = join.Counts();

    if (!joining) {
      while (auto record = reader.Next()) {
        ++records;
        emit(*record, reader.Header(), file, joined);
      }
    } else {
      // The first records, held: they give the clock offset where none was
      // given, and tell whether the input and the radio logs overlap at all.
      std::vector<std::pair<LogRecord, LogHeader>> held;
      std::optional<LogRecord> next;
      while (held.size() < kOffsetRecords && (next = reader.Next())) {
        ++records;
        held.emplace_back(std::move(*next), reader.Header());
      }
      std::int64_t offsetMs = 0;
      std::string how;
      if (options.clockOffsetSeconds) {
        offsetMs = std::llround(*options.clockOffsetSeconds * 1000);
        how = "given";
      } else {
        std::vector<LogRecord> first;
        first.reserve(held.size());
        for (const auto& [record, header] : held) first.push_back(record);
        if (const auto estimate = EstimateClockOffset(first, track)) {
          offsetMs = estimate->offsetMs;
          how = "estimated from " + std::to_string(estimate->matches) + " changes of the signal";
        } else {
          how = "none given and none could be estimated (too few changes of the signal): 0 assumed";
        }
      }
      const auto toleranceMs = std::llround(options.radioToleranceSeconds * 1000);
      const bool overlaps = std::any_of(held.begin(), held.end(), [&](const auto& entry) {
        const LogRecord& record = entry.first;
        if (!record.time) return false;
        const std::int64_t at = record.seconds * 1000 + offsetMs;
        const auto index = track.InForce(at);
        return index && track.Holds(*index, at, toleranceMs);
      });
      if (!overlaps && !held.empty()) {
        joined = false;
        warn(shownName + ": no record lies within " + SecondsText(toleranceMs).substr(1) +
             " after a radio line (clock offset " + SecondsText(offsetMs) + ", " + how +
             "): the radio logs are not joined to it; give --clock-offset if the clocks differ");
        radioSummary.offsets.push_back(shownName + ": not joined (clock offset " +
                                       SecondsText(offsetMs) + ", " + how + ")");
      } else {
        radioSummary.offsets.push_back(shownName + ": " + SecondsText(offsetMs) + " (" + how + ")");
      }
      join.BeginFile(offsetMs);
      for (const auto& [record, header] : held) emit(record, header, file, joined);
      held.clear();
      held.shrink_to_fit();
      while (auto record = reader.Next()) {
        ++records;
        emit(*record, reader.Header(), file, joined);
      }
      const std::size_t stale = join.Counts().stale - before.stale;
      if (joined && 2 * stale > records) {
        warn(shownName + ": " + std::to_string(stale) + " of " + std::to_string(records) +
             " records found no radio line within the tolerance: is the clock offset " +
             SecondsText(offsetMs) + " right?");
      }
    }
    inputs[i]->CheckRead();
    reading = nullptr;
    CheckRecords(input, records, reader, warn);
    summary.AddSkipped(reader.SkippedLines());
    inputs[i].reset();  // one open input at a time, however many are named
  }
  radioSummary.counts = join.Counts();
  if (joining || options.technology) summary.SetRadio(std::move(radioSummary));
  summary.Finish();
  if (grid) {
    for (auto& output : outputs) output->Writer().WriteGrid(*grid);
  }
  for (auto& output : outputs) output->Finish(summary, err);
  for (auto& output : outputs) output->Commit();
  // Standard output holds the file asked for; the summary goes beside it.
  summary.Print(toStandardOutput ? err : out);
  out.flush();
}

}  // namespace

int RunMap(const Options& options, std::ostream& out, std::ostream& err) {
  return RunMap(options, std::cin, out, err);
}

int RunMap(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    Run(options, in, out, err);
    return 0;
  } catch (const RunError& error) {
    err << "ostrel-map: error: " << SafeText(error.text) << '\n';
  } catch (const std::exception& error) {
    err << "ostrel-map: error: " << SafeText(error.what()) << '\n';
  }
  return 1;
}

}  // namespace ostrel::map
