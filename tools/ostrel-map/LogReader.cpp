#include "LogReader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "Coordinates.h"

namespace ostrel::map {
namespace {

constexpr std::string_view kHeaderStart = "Ostrel(";
constexpr std::size_t kChunkSize = 16 * 1024;
constexpr std::size_t kMaxColumns = 8;

// The columns of a record's inside, at most kMaxColumns of them; `count` is
// the true count all the same, so that a record with a separator too many is
// told apart from one of a layout with more columns.
struct Columns {
  std::array<std::string_view, kMaxColumns> text;
  std::size_t count = 0;
};

Columns SplitColumns(std::string_view inside) {
  Columns columns;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = inside.find(';', start);
    if (columns.count < kMaxColumns) {
      columns.text[columns.count] = inside.substr(start, end - start);
    }
    ++columns.count;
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
    : in_(in), fileName_(std::move(fileName)), warn_(std::move(warn)), chunk_(kChunkSize, '\0') {}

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
  const Columns split = SplitColumns(line.substr(1, line.size() - 2));
  if (split.count != 4 && split.count != 5 && split.count != 8) {
    why = "a record of " + std::to_string(split.count) + " columns (4, 5 or 8 expected)";
    return std::nullopt;
  }
  const auto& columns = split.text;
  LogRecord record;
  record.columns = static_cast<int>(split.count);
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
  // An empty signal column is MWconn without a value: no signal, kept.
  if (split.count >= 5 && !columns[4].empty()) {
    record.signalDbm = ParseSignal(columns[4]);
    if (!record.signalDbm) {
      why = "a record whose signal strength is not a number";
      return std::nullopt;
    }
  }
  if (split.count == 8) {
    record.plmn = columns[5];
    record.lac = columns[6];
    record.cid = columns[7];
  }
  return record;
}

bool LogReader::ReadLine() {
  line_.clear();
  overlong_ = false;
  bool any = false;
  for (;;) {
    if (chunkAt_ == chunkEnd_) {
      if (!in_.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size())) && in_.bad()) {
        return false;
      }
      chunkAt_ = 0;
      chunkEnd_ = static_cast<std::size_t>(in_.gcount());
      if (chunkEnd_ == 0) break;
    }
    any = true;
    const char* at = chunk_.data() + chunkAt_;
    const std::size_t left = chunkEnd_ - chunkAt_;
    const auto* newline = static_cast<const char*>(std::memchr(at, '\n', left));
    const std::size_t length = newline ? static_cast<std::size_t>(newline - at) : left;
    // One byte beyond the bound is kept for the CR of a line of full length.
    if (!overlong_) {
      const std::size_t room = kMaxLineLength + 1 - line_.size();
      if (length > room) {
        overlong_ = true;
        line_.clear();
      } else {
        line_.append(at, length);
      }
    }
    chunkAt_ += length;
    if (newline) {
      ++chunkAt_;
      break;
    }
  }
  if (!any) return false;
  if (!overlong_ && line_.ends_with('\r')) line_.pop_back();
  if (line_.size() > kMaxLineLength) {
    overlong_ = true;
    line_.clear();
  }
  return true;
}

std::optional<LogHeader> LogReader::FirstLineHeader() {
  if (!firstLineRead_) {
    firstLineRead_ = true;
    firstLineThere_ = ReadLine();
    firstLinePending_ = true;
  }
  if (!firstLineThere_ || overlong_ || lineNumber_ > 0) return std::nullopt;
  return ParseHeader(line_);
}

void LogReader::Skip(std::string_view why) {
  ++skipped_;
  if (warn_) {
    warn_(fileName_ + ":" + std::to_string(lineNumber_) + ": skipped, " + std::string(why));
  }
}

std::optional<LogRecord> LogReader::Next() {
  for (;;) {
    if (firstLinePending_) {
      firstLinePending_ = false;
      if (!firstLineThere_) return std::nullopt;
    } else {
      firstLineRead_ = true;
      if (!ReadLine()) return std::nullopt;
    }
    ++lineNumber_;
    if (overlong_) {
      Skip("a line longer than 64 KiB");
      continue;
    }
    const std::string_view line = line_;
    if (auto header = ParseHeader(line)) {
      header_ = std::move(*header);
      ++headers_;
      runPending_ = true;
      continue;
    }
    std::string why;
    auto record = ParseRecord(line, why);
    if (!record) {
      if (line.starts_with('$')) ++nmea_;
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
}

}  // namespace ostrel::map
