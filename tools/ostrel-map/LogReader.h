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
// line, and that only up to the program's own bound: a line longer than
// kMaxLineLength is read past in pieces and skipped, so a file without line
// ends (/dev/zero) costs no more memory than a short one. Header lines are
// taken as they come (a log appended to by several runs may hold several);
// every other line that is not a usable record goes to the warning sink as
// "FILE:LINE: ..." and is skipped. CR LF and LF line ends are both read.
//
// A record must have the column count of one of the three layouts, and one
// that the last header line allows: "Ostrel(GPS only)" is followed by four
// columns, a header with a network by five or eight (it does not tell
// whether -network was given). Before any header line, any of the three.
// A field of the receiver's or MWconn's that carried the separator would
// otherwise pass for a record of another layout.
class LogReader {
 public:
  using WarningSink = std::function<void(std::string_view)>;

  // The bound the program puts on the lines it reads from a receiver, CR LF
  // not counted.
  static constexpr std::size_t kMaxLineLength = 64 * 1024;

  LogReader(std::istream& in, std::string fileName, WarningSink warn);

  // The header that the input's first line is, if it is one. Reads that
  // line at the first call; Next() then begins with it, so the input is read
  // once, and a pipe loses nothing.
  std::optional<LogHeader> FirstLineHeader();

  // The next record, or nothing at the end of the input.
  std::optional<LogRecord> Next();

  // The last header line read so far (network unknown before any).
  const LogHeader& Header() const { return header_; }
  std::size_t SkippedLines() const { return skipped_; }
  // Lines skipped that are NMEA sentences, as a receiver sends them
  // ("$GPRMC,...") or as the program's GPS-log keeps them behind a time
  // stamp ("[31.03.2009 14:25:30] $GPRMC,...").
  std::size_t NmeaLines() const { return nmea_; }
  // Lines skipped that hold a control character other than the tab (NUL
  // among them): no text of a log's.
  std::size_t BinaryLines() const { return binary_; }
  // The input looks like a GPS-log: most of the lines skipped are NMEA
  // sentences. Binary data has a "$" at the start of a line now and then.
  bool LooksLikeGpsLog() const { return nmea_ > 0 && 2 * nmea_ >= skipped_; }
  bool LooksLikeBinary() const { return binary_ > 0 && 2 * binary_ >= skipped_; }
  // Header lines read so far.
  std::size_t HeaderLines() const { return headers_; }
  // The bytes the reader holds for the line and the input read ahead.
  std::size_t HeldBytes() const { return line_.capacity() + chunk_.size(); }

  // The header line's contents, or nothing when the line is not one.
  static std::optional<LogHeader> ParseHeader(std::string_view line);
  // A record line's contents; `why` says what is wrong when there are none.
  static std::optional<LogRecord> ParseRecord(std::string_view line, std::string& why);

 private:
  // Reads the next line into line_, CR and LF taken off; false at the end of
  // the input. overlong_ tells that the line was longer than the bound (its
  // text is then not kept).
  bool ReadLine();
  void Skip(std::string_view why);

  std::istream& in_;
  std::string fileName_;
  WarningSink warn_;
  LogHeader header_;
  std::string line_;
  bool overlong_ = false;
  bool firstLineRead_ = false;
  bool firstLinePending_ = false;  // line_ holds the first line, not yet taken
  bool firstLineThere_ = false;
  std::string chunk_;  // read ahead of the line, in pieces of a fixed size
  std::size_t chunkAt_ = 0, chunkEnd_ = 0;
  std::size_t lineNumber_ = 0;
  std::size_t skipped_ = 0;
  std::size_t nmea_ = 0;
  std::size_t binary_ = 0;
  std::size_t headers_ = 0;
  bool runPending_ = true;
  int lastColumns_ = 0;
  std::optional<std::int64_t> lastSeconds_;
};

}  // namespace ostrel::map
