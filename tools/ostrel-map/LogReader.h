#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "LogRecord.h"

namespace ostrel::map {

// Reads one output log a record at a time, holding nothing but the current
// line. Header lines are taken as they come (a log appended to by several runs
// may hold several); every other line that is not a usable record goes to the
// warning sink as "FILE:LINE: ..." and is skipped. CR LF and LF line ends are
// both read.
class LogReader {
 public:
  using WarningSink = std::function<void(std::string_view)>;

  LogReader(std::istream& in, std::string fileName, WarningSink warn);

  // The next record, or nothing at the end of the input.
  std::optional<LogRecord> Next();

  // The last header line read so far (network unknown before any).
  const LogHeader& Header() const { return header_; }
  std::size_t SkippedLines() const { return skipped_; }

  // The header line's contents, or nothing when the line is not one.
  static std::optional<LogHeader> ParseHeader(std::string_view line);
  // A record line's contents; `why` says what is wrong when there are none.
  static std::optional<LogRecord> ParseRecord(std::string_view line, std::string& why);

 private:
  void Skip(std::string_view why);

  std::istream& in_;
  std::string fileName_;
  WarningSink warn_;
  LogHeader header_;
  std::string line_;
  std::size_t lineNumber_ = 0;
  std::size_t skipped_ = 0;
  bool runPending_ = true;
  int lastColumns_ = 0;
  std::optional<std::int64_t> lastSeconds_;
};

}  // namespace ostrel::map
