#include "LogReader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "Coordinates.h"
#include "poslog/LogFormat.h"

namespace ostrel::map {
namespace {

namespace format = ostrel::logformat;

constexpr std::size_t kChunkSize = 16 * 1024;
constexpr std::size_t kMaxColumns = format::kMaxColumns;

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
    const std::size_t end = inside.find(format::kSeparator, start);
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

// "$GPRMC," or "!AIVDM,": a sentence's start and address field, of capital
// letters and digits. The GPS-log puts "[" date and time "] " before it.
bool IsSentenceLine(std::string_view line) {
  if (line.starts_with('[')) {
    const std::size_t end = line.find("] ");
    if (end == std::string_view::npos) return false;
    line.remove_prefix(end + 2);
  }
  if (line.empty() || (line.front() != '$' && line.front() != '!')) return false;
  std::size_t at = 1;
  while (at < line.size() &&
         ((line[at] >= 'A' && line[at] <= 'Z') || (line[at] >= '0' && line[at] <= '9'))) {
    ++at;
  }
  return at >= 3 && at < line.size() && line[at] == ',';
}

bool HoldsControlCharacter(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

// A DATE or TIME column cut from an empty field (or left empty).
bool IsEmptyDateOrTime(std::string_view column) {
  return column.empty() || column == format::kNoDate || column == format::kNoTime;
}

}  // namespace

LogReader::LogReader(std::istream& in, std::string fileName, WarningSink warn)
    : in_(in), fileName_(std::move(fileName)), warn_(std::move(warn)), chunk_(kChunkSize, '\0') {}

std::optional<LogHeader> LogReader::ParseHeader(std::string_view line) {
  const auto parts = format::ParseHeaderLine(line);
  if (!parts) return std::nullopt;
  LogHeader header;
  if (parts->GPSOnly) {
    header.network = NetworkType::GpsOnly;
    return header;
  }
  header.networkName = parts->NetworkName;
  if (parts->TypeName == "GPRS") {
    header.network = NetworkType::Gprs;
  } else if (parts->TypeName == "UMTS") {
    header.network = NetworkType::Umts;
  }
  return header;
}

std::optional<LogRecord> LogReader::ParseRecord(std::string_view line, std::string& why) {
  const auto inside = format::RecordInside(line);
  if (!inside) {
    why = "not a record";
    return std::nullopt;
  }
  const Columns split = SplitColumns(*inside);
  if (!format::IsLayoutColumnCount(split.count)) {
    why = "a record of " + std::to_string(split.count) + " columns (4, 5 or 8 expected)";
    return std::nullopt;
  }
  const auto& columns = split.text;
  LogRecord record;
  record.columns = static_cast<int>(split.count);
  const std::string_view date = columns[format::DateColumn];
  const std::string_view time = columns[format::TimeColumn];
  // The program writes the record of an RMC sentence without a date (or
  // time) all the same, its date "..": the record stands, only its time is
  // unknown.
  if (!IsEmptyDateOrTime(date) && !IsEmptyDateOrTime(time)) {
    record.time = ParseRecordDateTime(date, time);
    if (!record.time) {
      why = "a record without a usable date and time";
      return std::nullopt;
    }
    record.seconds = SecondsSinceEpoch(*record.time);
  }
  // Likewise a fix whose position fields were empty: both columns empty.
  const std::string_view latitudeText = columns[format::LatitudeColumn];
  const std::string_view longitudeText = columns[format::LongitudeColumn];
  if (latitudeText.empty() && longitudeText.empty()) {
    record.hasPosition = false;
  } else {
    const auto latitude = ParseLatitude(latitudeText);
    const auto longitude = ParseLongitude(longitudeText);
    if (!latitude || !longitude) {
      why = "a record without a usable position";
      return std::nullopt;
    }
    record.latitude = *latitude;
    record.longitude = *longitude;
  }
  // An empty signal column is MWconn without a value: no signal, kept.
  if (split.count >= format::kSignalColumns && !columns[format::SignalColumn].empty()) {
    record.signalDbm = ParseSignal(columns[format::SignalColumn]);
    if (!record.signalDbm) {
      why = "a record whose signal strength is not a number";
      return std::nullopt;
    }
  }
  if (split.count == format::kNetworkColumns) {
    record.plmn = columns[format::PLMNColumn];
    record.lac = columns[format::LACColumn];
    record.cid = columns[format::CIDColumn];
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
      if (IsSentenceLine(line)) ++nmea_;
      if (HoldsControlCharacter(line)) ++binary_;
      Skip(why);
      continue;
    }
    record->line = lineNumber_;
    // Runs appended with -append carry no header line of their own; a new
    // layout or a clock that steps back is the trace they leave. A record
    // without a time says nothing about the clock.
    record->startsRun = runPending_ || record->columns != lastColumns_ ||
                        (record->time && lastSeconds_ && record->seconds < *lastSeconds_);
    runPending_ = false;
    lastColumns_ = record->columns;
    if (record->time) lastSeconds_ = record->seconds;
    return record;
  }
}

}  // namespace ostrel::map
