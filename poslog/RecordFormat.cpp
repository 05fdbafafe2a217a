#include <string>
#include <string_view>

#include "poslog/RecordWriter.h"

namespace ostrel {

namespace {

// The 1-based two-character pieces at positions 1, 3 and 5, joined by the
// separator. A text shorter than six characters gives shortened (or empty)
// pieces, never an error: a receiver that sends a truncated field still gets
// its record, with the gaps visible.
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

}  // namespace

// Only an upper-case "A" says the fix is valid; "V", a lower-case "a" and an
// empty field do not.
bool TRecordWriter::IsStatusValid(std::string_view status) {
  return !status.empty() && status.front() == 'A';
}

// 230394 -> 23.03.94
std::string TRecordWriter::FormatRecordDate(std::string_view date) {
  return JoinPairs(date, '.');
}

// 123519.00 -> 12:35:19 (the fraction falls beyond position 6 and is dropped)
std::string TRecordWriter::FormatRecordTime(std::string_view time) {
  return JoinPairs(time, ':');
}

// {23.03.94;12:35:19;4807.038\nN;...} -> {23.03.94;12:35:19;4807.038?N;...}
// The record is kept rather than dropped: its position and signal are still
// what the receiver and MWconn gave, and the "?" shows where a field was odd.
std::string TRecordWriter::MaskControlCharacters(std::string line) {
  for (char& c : line) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) c = '?';
  }
  return line;
}

// N;01131.000E;-51;26201;4711 -> N?01131.000E?-51?26201?4711
// A hemisphere field like that, behind a valid checksum, would otherwise
// give a -gpsonly record eight columns with a signal and a cell that nobody
// measured.
std::string TRecordWriter::MaskField(std::string text) {
  for (char& c : text) {
    if (c == ';' || c == '{' || c == '}') c = '?';
  }
  return MaskControlCharacters(std::move(text));
}

std::string TRecordWriter::MaskForConsole(std::string line) {
  for (char& c : line) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) c = '?';
  }
  return line;
}

}  // namespace ostrel
