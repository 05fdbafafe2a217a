#include "MapRun.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "LogReader.h"
#include "MapWriter.h"
#include "SafeText.h"
#include "Summary.h"

namespace ostrel::map {
namespace {

namespace fs = std::filesystem;

// Thrown for a fault that ends the run; its text is the error line.
struct RunError {
  std::string text;
};

std::ifstream OpenInput(const std::string& name) {
  std::error_code error;
  if (fs::is_directory(fs::path(name), error)) throw RunError{"cannot read " + name + ": a folder"};
  std::ifstream in(fs::path(name), std::ios::binary);
  if (!in) {
    throw RunError{"cannot read " + name +
                   (fs::exists(fs::path(name), error) ? ": access refused" : ": no such file")};
  }
  return in;
}

// The header line of a file, if its first line is one.
std::optional<LogHeader> FirstHeader(const std::string& name) {
  std::ifstream in = OpenInput(name);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  if (line.ends_with('\r')) line.pop_back();
  return LogReader::ParseHeader(line);
}

// An output must not be an input, nor named twice: it is emptied when opened.
void CheckOutputs(const Options& options) {
  for (std::size_t i = 0; i < options.outputs.size(); ++i) {
    const std::string& output = options.outputs[i];
    if (!FormatOfFileName(output)) {
      throw RunError{"cannot tell the format of " + output +
                     " from its extension (.csv, .geojson, .gpx, .kml, .svg or .html)"};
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
      if (same(input)) throw RunError{"will not write over the input " + input};
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (same(options.outputs[j])) throw RunError{"output " + output + " is named twice"};
    }
  }
}

// An output is written under a name of its own beside the file it is for,
// and takes that file's place only once the whole run has succeeded: a run
// that fails part-way leaves an earlier output of the same name as it was,
// and no half-written one.
class Output {
 public:
  Output(std::string name, const SummaryOptions& options)
      : name_(std::move(name)), partName_(FreePartName(name_)) {
    file_.open(partName_, std::ios::binary | std::ios::trunc);
    if (!file_) throw RunError{"cannot write " + name_};
    writer_ = MakeWriter(*FormatOfFileName(name_), file_, options);
  }
  ~Output() {
    if (committed_) return;
    file_.close();
    std::error_code ignored;
    fs::remove(partName_, ignored);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  MapWriter& Writer() { return *writer_; }

  void Finish(const Summary& summary) {
    writer_->Finish(summary);
    file_.close();
    if (!file_) throw RunError{"cannot write " + name_};
  }

  // Puts the finished file in place of the output's name.
  void Commit() {
    std::error_code error;
    fs::rename(partName_, fs::path(name_), error);
    if (error && fs::is_regular_file(fs::path(name_))) {
      // Where renaming does not replace a file (some Windows C libraries).
      fs::remove(fs::path(name_), error);
      if (!error) fs::rename(partName_, fs::path(name_), error);
    }
    if (error) throw RunError{"cannot write " + name_ + ": " + error.message()};
    committed_ = true;
  }

 private:
  static fs::path FreePartName(const std::string& name) {
    std::error_code error;
    for (int number = 0;; ++number) {
      fs::path candidate(name + ".part" + (number ? std::to_string(number) : std::string()));
      if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
    }
  }

  std::string name_;
  fs::path partName_;
  std::ofstream file_;
  std::unique_ptr<MapWriter> writer_;
  bool committed_ = false;
};

void Run(const Options& options, std::ostream& out, std::ostream& err) {
  LogHeader network;
  for (const std::string& input : options.inputs) {
    if (auto header = FirstHeader(input); header && network.network == NetworkType::Unknown) {
      network = *header;
    }
  }
  CheckOutputs(options);
  const Thresholds thresholds =
      options.thresholds ? *options.thresholds : DefaultThresholds(network.network);

  SummaryOptions summaryOptions;
  summaryOptions.thresholds = thresholds;
  summaryOptions.gapSeconds = options.gapSeconds;

  std::vector<std::unique_ptr<Output>> outputs;
  for (const std::string& name : options.outputs) {
    outputs.push_back(std::make_unique<Output>(name, summaryOptions));
  }

  Summary summary(summaryOptions);
  summary.SetHeader(network);
  int run = 0;
  const auto warn = [&](std::string_view text) {
    err << "ostrel-map: warning: " << SafeText(text) << '\n';
  };
  for (const std::string& input : options.inputs) {
    std::ifstream in = OpenInput(input);
    LogReader reader(in, input, warn);
    const std::string file = SafeText(input);
    summary.AddFile();
    for (auto& output : outputs) output->Writer().BeginFile(file);
    while (auto record = reader.Next()) {
      if (record->startsRun) ++run;
      const MapPoint point{*record,
                           thresholds.Classify(record->signalDbm),
                           run,
                           file,
                           IsoText(record->time),
                           SafeText(record->plmn),
                           SafeText(record->lac),
                           SafeText(record->cid)};
      summary.Add(*record, point.signalClass);
      for (auto& output : outputs) output->Writer().Write(point);
    }
    if (in.bad()) throw RunError{"cannot read " + input + ": read error"};
    summary.AddSkipped(reader.SkippedLines());
  }
  summary.Finish();
  for (auto& output : outputs) output->Finish(summary);
  for (auto& output : outputs) output->Commit();
  summary.Print(out);
}

}  // namespace

int RunMap(const Options& options, std::ostream& out, std::ostream& err) {
  try {
    Run(options, out, err);
    return 0;
  } catch (const RunError& error) {
    err << "ostrel-map: error: " << SafeText(error.text) << '\n';
  } catch (const std::exception& error) {
    err << "ostrel-map: error: " << SafeText(error.what()) << '\n';
  }
  return 1;
}

}  // namespace ostrel::map
