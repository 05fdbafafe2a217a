#include "poslog/RecordWriter.h"

#include <exception>
#include <string>

namespace ostrel {
namespace {

// Flushes and closes the file, reporting a failure of each: a log that
// cannot be written may still close, and one that cannot close must not keep
// shutdown from going on.
void FlushAndClose(TextFile& file, std::string_view name,
                   const TRecordWriter::TErrorReport& report) noexcept {
  try {
    try {
      file.Flush();
    } catch (const std::exception& error) {
      report(std::string(name) + " could not be written: " + error.what());
    }
    try {
      file.Close();
    } catch (const std::exception& error) {
      report(std::string(name) + " could not be closed: " + error.what());
    }
  } catch (...) {
    // The report itself failed; nothing is left to report with.
  }
}

}  // namespace

TRecordWriter::TRecordWriter(platform::Process& process, platform::Clock& clock)
    : Clock_(clock), Console_(process) {}

TRecordWriter::~TRecordWriter() = default;

void TRecordWriter::CreateRecordLock() {
  RecordLock_ = std::make_unique<std::mutex>();
}

void TRecordWriter::OpenOutputLog(platform::FileSystem& files, std::string_view fileName,
                                  bool append) {
  LogFile_.Bind(files, fileName);
  if (append) {
    LogFile_.OpenAppend();
  } else {
    LogFile_.OpenCreate();
  }
}

void TRecordWriter::WriteOutputLogHeader(std::string_view line) {
  LogFile_.WriteLine(line);
  LogFile_.Flush();
}

void TRecordWriter::CloseOutputLog(const TErrorReport& report) noexcept {
  FlushAndClose(LogFile_, "the output log", report);
}

void TRecordWriter::OpenGPSLog(platform::FileSystem& files, std::string_view fileName) {
  GPSLogFile_.Bind(files, fileName);
  if (files.FileExists(fileName)) {
    GPSLogFile_.OpenAppend();
    // Separates this run's block from the last run's.
    GPSLogFile_.WriteLine("");
  } else {
    GPSLogFile_.OpenCreate();
  }
  GPSLogOpen_ = true;
}

void TRecordWriter::WriteGPSLogRunStamp() {
  // Reaches the disk with the first received line or at the close.
  GPSLogFile_.WriteLine("{" + DateTimeText() + "}");
}

void TRecordWriter::AbandonGPSLog() noexcept {
  GPSLogOpen_ = false;
  try {
    GPSLogFile_.Close();
  } catch (...) {
    // Start-up has failed already; what the close says changes nothing.
  }
}

void TRecordWriter::CloseGPSLog(const TErrorReport& report) noexcept {
  if (!GPSLogOpen_) return;
  GPSLogOpen_ = false;
  FlushAndClose(GPSLogFile_, "the GPS-log", report);
}

std::string TRecordWriter::DateTimeText() const {
  // One reading of the clock for both halves, so that a second that ticks over
  // between them cannot pair one day's date with the next day's time.
  const platform::LocalDateTime now = Clock_.Now();
  std::string text = Clock_.ShortDateText(now);
  // A time of day of exactly midnight (to the second) is left out: the text is
  // then the date alone, as the regional date-time text shows it.
  if (now.Hour != 0 || now.Minute != 0 || now.Second != 0) {
    text.push_back(' ');
    text.append(Clock_.LongTimeText(now));
  }
  return text;
}

}  // namespace ostrel
