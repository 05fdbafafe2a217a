#include "LogReader.h"

#include <charconv>
#include <utility>
#include <vector>

#include "Coordinates.h"

namespace ostrel::map {
namespace {

constexpr std::string_view kHeaderStart = "Ostrel(";

std::vector<std::string_view> SplitColumns(std::string_view text) {
  std::vector<std::string_view> columns;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(';', start);
    columns.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return columns;
    start = end + 1;
  }
}

// The program writes the signal as a signed 16-bit value in plain decimal.
std::optional<int> ParseSignal(std::string_view text) {
  int value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (text.empty() || error != std::errc{} || end != last || value < -32768 || value > 32767) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

LogReader::LogReader(std::istream& in, std::string fileName, WarningSink warn)
    : in_(in), fileName_(std::move(fileName)), warn_(std::move(warn)) {}

std::optional<LogHeader> LogReader::ParseHeader(std::string_view line) {
  if (!line.starts_with(kHeaderStart) || !line.ends_with(')')) return std::nullopt;
  const std::string_view inside = line.substr(kHeaderStart.size(), line.size() - 8);
  LogHeader header;
  if (inside == "GPS only") {
    header.network = NetworkType::GpsOnly;
    return header;
  }
  const std::size_t colon = inside.find(": ");
  const std::string_view type = inside.substr(0, colon);
  if (colon != std::string_view::npos) header.networkName = inside.substr(colon + 2);
  if (type == "GPRS") {
    header.network = NetworkType::Gprs;
  } else if (type == "UMTS") {
    header.network = NetworkType::Umts;
  }
  return header;
}

std::optional<LogRecord> LogReader::ParseRecord(std::string_view line, std::string& why) {
  if (line.size() < 2 || line.front() != '{' || line.back() != '}') {
    why = "not a record";
    return std::nullopt;
  }
  const std::vector<std::string_view> columns = SplitColumns(line.substr(1, line.size() - 2));
  if (columns.size() != 4 && columns.size() != 5 && columns.size() != 8) {
    why = "a record of " + std::to_string(columns.size()) + " columns (4, 5 or 8 expected)";
    return std::nullopt;
  }
  LogRecord record;
  record.columns = static_cast<int>(columns.size());
  const auto time = ParseRecordDateTime(columns[0], columns[1]);
  if (!time) {
    why = "a record without a usable date and time";
    return std::nullopt;
  }
  record.time = *time;
  record.seconds = SecondsSinceEpoch(*time);
  const auto latitude = ParseLatitude(columns[2]);
  const auto longitude = ParseLongitude(columns[3]);
  if (!latitude || !longitude) {
    why = "a record without a usable position";
    return std::nullopt;
  }
  record.latitude = *latitude;
  record.longitude = *longitude;
  if (columns.size() >= 5) {
    record.signalDbm = ParseSignal(columns[4]);
    if (!record.signalDbm) {
      why = "a record whose signal strength is not a number";
      return std::nullopt;
    }
  }
  if (columns.size() == 8) {
    record.plmn = columns[5];
    record.lac = columns[6];
    record.cid = columns[7];
  }
  return record;
}

void LogReader::Skip(std::string_view why) {
  ++skipped_;
  if (warn_) {
    warn_(fileName_ + ":" + std::to_string(lineNumber_) + ": skipped, " + std::string(why));
  }
}

std::optional<LogRecord> LogReader::Next() {
  while (std::getline(in_, line_)) {
    ++lineNumber_;
    std::string_view line = line_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto header = ParseHeader(line)) {
      header_ = std::move(*header);
      runPending_ = true;
      continue;
    }
    std::string why;
    auto record = ParseRecord(line, why);
    if (!record) {
      Skip(why);
      continue;
    }
    record->line = lineNumber_;
    // Runs appended with -append carry no header line of their own; a new
    // layout or a clock that steps back is the trace they leave.
    record->startsRun = runPending_ || record->columns != lastColumns_ ||
                        (lastSeconds_ && record->seconds < *lastSeconds_);
    runPending_ = false;
    lastColumns_ = record->columns;
    lastSeconds_ = record->seconds;
    return record;
  }
  return std::nullopt;
}

}  // namespace ostrel::map
