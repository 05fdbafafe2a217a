#include <string>
#include <string_view>

#include "poslog/RecordWriter.h"

namespace ostrel {

// Every received line, unchanged, behind the local time of its arrival:
// [15.12.2026 14:25:30] $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
void TRecordWriter::LogReceivedLine(std::string_view line) {
  if (!GPSLogOpen_) return;
  std::string entry = "[" + DateTimeText() + "] ";
  entry.append(line);
  GPSLogFile_.WriteLine(entry);
  GPSLogFile_.Flush();
}

// A line that failed the checksum test, indented by four blanks so that it
// stands apart from the position records on the console:
//     $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00
// The decoder has already passed it to the GPS-log, so the GPS-log holds it
// before the console shows it.
//
// The port ends a line only at CR LF, so a lone CR or LF can sit inside one.
// The GPS-log keeps it, byte for byte (each entry still ends at the CR LF
// that ends it), but on the console it would break the echo, and what
// follows it would stand at the start of a line of its own, where it could
// pass for a record. It is shown as "?"; every other byte is shown as sent.
void TRecordWriter::EchoChecksumError(std::string_view line) {
  std::string echo = "    ";
  echo.append(line);
  for (char& c : echo) {
    if (c == '\r' || c == '\n') c = '?';
  }
  Process_.WriteLine(echo);
}

}  // namespace ostrel
