#include "poslog/LogFormat.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel::logformat {

namespace {

constexpr std::string_view kHeaderStart = "Ostrel(";
constexpr std::string_view kHeaderEnd = ")";
constexpr std::string_view kGPSOnlyText = "GPS only";
constexpr std::string_view kTypeNameSeparator = ": ";

std::string JoinPairs(std::string_view text, char separator) {
  auto pair = [text](std::size_t start) {
    return start < text.size() ? text.substr(start, 2) : std::string_view();
  };
  std::string result;
  result.reserve(8);
  result.append(pair(0));
  result.push_back(separator);
  result.append(pair(2));
  result.push_back(separator);
  result.append(pair(4));
  return result;
}

constexpr bool IsControlCharacter(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 32 || code == 127;
}

constexpr char MaskedInField(char c) {
  return c == kSeparator || c == kRecordOpen || c == kRecordClose || IsControlCharacter(c) ? '?'
                                                                                           : c;
}

}  // namespace

std::string RecordDate(std::string_view nmeaDate) {
  return JoinPairs(nmeaDate, '.');
}

std::string RecordTime(std::string_view nmeaTime) {
  return JoinPairs(nmeaTime, ':');
}

std::string MaskControlCharacters(std::string line) {
  for (char& c : line) {
    if (IsControlCharacter(c)) c = '?';
  }
  return line;
}

// N;01131.000E;-51;26201;4711 -> N?01131.000E?-51?26201?4711
// A hemisphere field like that, behind a valid checksum, would otherwise
// give a -gpsonly record eight columns with a signal and a cell that nobody
// measured.
std::string MaskField(std::string text) {
  for (char& c : text) c = MaskedInField(c);
  return text;
}

// Written straight into a line of its final length, the fields masked on
// the way: a record is on the way from the receiver to the log, and a copy
// per field would be most of its cost.
std::string RecordLine(std::span<const std::string_view> fields) {
  std::size_t length = 2 + (fields.empty() ? 0 : fields.size() - 1);
  for (const std::string_view field : fields) length += field.size();
  std::string line(length, kRecordOpen);
  char* out = line.data() + 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) *out++ = kSeparator;
    out = std::transform(fields[i].begin(), fields[i].end(), out, MaskedInField);
  }
  *out = kRecordClose;
  return line;
}

std::optional<std::string_view> RecordInside(std::string_view line) {
  if (line.size() < 2 || line.front() != kRecordOpen || line.back() != kRecordClose) {
    return std::nullopt;
  }
  return line.substr(1, line.size() - 2);
}

std::vector<std::string_view> SplitFields(std::string_view inside) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = inside.find(kSeparator, start);
    fields.push_back(inside.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

std::string GPSOnlyHeaderLine() {
  return std::string(kHeaderStart) + std::string(kGPSOnlyText) + std::string(kHeaderEnd);
}

std::string NetworkHeaderLine(std::string_view typeName, std::string_view networkName) {
  std::string line(kHeaderStart);
  line.append(typeName).append(kTypeNameSeparator).append(networkName).append(kHeaderEnd);
  return MaskControlCharacters(std::move(line));
}

std::optional<THeader> ParseHeaderLine(std::string_view line) {
  if (line.size() < kHeaderStart.size() + kHeaderEnd.size() || !line.starts_with(kHeaderStart) ||
      !line.ends_with(kHeaderEnd)) {
    return std::nullopt;
  }
  const std::string_view inside =
      line.substr(kHeaderStart.size(), line.size() - kHeaderStart.size() - kHeaderEnd.size());
  THeader header;
  if (inside == kGPSOnlyText) {
    header.GPSOnly = true;
    return header;
  }
  const std::size_t separator = inside.find(kTypeNameSeparator);
  header.TypeName = inside.substr(0, separator);
  if (separator != std::string_view::npos) {
    header.NetworkName = inside.substr(separator + kTypeNameSeparator.size());
  }
  return header;
}

}  // namespace ostrel::logformat
