#include "MapRun.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "LogReader.h"
#include "MapWriter.h"
#include "PartFile.h"
#include "SafeText.h"
#include "Summary.h"

namespace ostrel::map {
namespace {

namespace fs = std::filesystem;

// Thrown for a fault that ends the run; its text is the error line.
struct RunError {
  std::string text;
};

// What can be told of an input without opening it, before anything is read
// or written: that it is not there, or is a folder. Whether it may be read
// shows when it is opened.
void CheckInput(const std::string& name) {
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
  Input(const std::string& name, const LogReader::WarningSink& warn)
      : name_(name), stream_(fs::path(name), std::ios::binary), reader_(stream_, name, warn) {
    if (!stream_) {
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
  std::ifstream stream_;
  LogReader reader_;
};

// An output must not be an input, nor named twice: it is replaced when the run ends.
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

// An output is written under a name of its own beside the file it is for
// (see PartFile), and takes that file's place only once the whole run has
// succeeded: a run that fails part-way leaves an earlier output of the same
// name as it was, and no half-written one.
class Output {
 public:
  Output(std::string name, const SummaryOptions& options) : name_(std::move(name)) {
    std::error_code error;
    part_ = PartFile::Create(fs::path(name_), error);
    if (!part_) throw RunError{"cannot write " + name_};
    writer_ = MakeWriter(*FormatOfFileName(name_), part_->Stream(), options);
  }

  MapWriter& Writer() { return *writer_; }

  void Finish(const Summary& summary) {
    writer_->Finish(summary);
    if (!part_->Close()) throw RunError{"cannot write " + name_};
  }

  // Puts the finished file in place of the output's name.
  void Commit() {
    std::error_code error;
    part_->Commit(error);
    if (error) throw RunError{"cannot write " + name_ + ": " + error.message()};
  }

 private:
  std::string name_;
  std::unique_ptr<PartFile> part_;
  std::unique_ptr<MapWriter> writer_;
};

void Run(const Options& options, std::ostream& out, std::ostream& err) {
  const auto warn = [&](std::string_view text) {
    err << "ostrel-map: warning: " << SafeText(text) << '\n';
  };
  for (const std::string& input : options.inputs) CheckInput(input);
  CheckOutputs(options);

  // The class boundaries follow the first header line that names a network,
  // looked for on the inputs' first lines; they must be known before the
  // first record is classified. The inputs looked at stay open, their first
  // line kept for their reader; the others are opened when their turn comes.
  std::vector<std::unique_ptr<Input>> inputs(options.inputs.size());
  LogHeader network;
  for (std::size_t i = 0; i < inputs.size() && network.network == NetworkType::Unknown; ++i) {
    inputs[i] = std::make_unique<Input>(options.inputs[i], warn);
    if (auto header = inputs[i]->Reader().FirstLineHeader()) network = *header;
  }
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
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = options.inputs[i];
    if (!inputs[i]) inputs[i] = std::make_unique<Input>(input, warn);
    LogReader& reader = inputs[i]->Reader();
    const std::string file = SafeText(input);
    summary.AddFile();
    for (auto& output : outputs) output->Writer().BeginFile(file);
    while (auto record = reader.Next()) {
      if (record->startsRun) ++run;
      const MapPoint point{*record,
                           thresholds.Classify(record->signalDbm),
                           run,
                           file,
                           record->time ? IsoText(*record->time) : std::string(),
                           SafeText(record->plmn),
                           SafeText(record->lac),
                           SafeText(record->cid)};
      summary.Add(*record, point.signalClass);
      for (auto& output : outputs) output->Writer().Write(point);
    }
    inputs[i]->CheckRead();
    summary.AddSkipped(reader.SkippedLines());
    inputs[i].reset();  // one open input at a time, however many are named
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
