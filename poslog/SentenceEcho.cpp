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
// Such a line can hold any byte but the CR LF that ends it. The GPS-log
// keeps every one of them; on the console a lone CR or LF would break the
// echo, so that what follows could pass for a record, and an escape sequence
// could move the cursor, overwrite a record already shown, hide the ones to
// come or set the window's title. So every control byte is shown as "?".
void TRecordWriter::EchoChecksumError(std::string_view line) {
  std::string echo = "    ";
  echo.append(line);
  Console_.Post(MaskForConsole(std::move(echo)));
}

}  // namespace ostrel
