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

struct Output {
  std::string name;
  std::ofstream file;
  std::unique_ptr<MapWriter> writer;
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
    auto output = std::make_unique<Output>();
    output->name = name;
    output->file.open(fs::path(name), std::ios::binary | std::ios::trunc);
    if (!output->file) throw RunError{"cannot write " + name};
    output->writer = MakeWriter(*FormatOfFileName(name), output->file, summaryOptions);
    outputs.push_back(std::move(output));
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
    for (auto& output : outputs) output->writer->BeginFile(file);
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
      for (auto& output : outputs) output->writer->Write(point);
    }
    if (in.bad()) throw RunError{"cannot read " + input + ": read error"};
    summary.AddSkipped(reader.SkippedLines());
  }
  summary.Finish();
  for (auto& output : outputs) {
    output->writer->Finish(summary);
    output->file.close();
    if (!output->file) throw RunError{"cannot write " + output->name};
  }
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
