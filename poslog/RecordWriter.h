#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/TextFile.h"
#include "mwconn/MWpasU.h"
#include "nmea/Records.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NamedObjects.h"
#include "platform/Process.h"
#include "poslog/ConsoleQueue.h"

namespace ostrel {

// The options that shape a record, as the handler holds them.
struct TRecordOptions {
  bool GPSOnly = false;
  bool LogAlways = false;
  bool Network = false;
};

// Writes what the program records: position records to the output log and
// the console, received lines to the GPS-log, and the console echo of lines
// that failed the checksum test. It owns both log files, the lock that makes
// one record's change test, line and update a single step, the values of
// the last record written, and the queue through which the console gets its
// lines. Its writing methods run on the thread that delivers received lines;
// opening and closing run on the main thread while no line is delivered.
class TRecordWriter {
 public:
  // Receives the text of an error that shutdown cannot pass on.
  using TErrorReport = std::function<void(std::string_view)>;

  TRecordWriter(platform::Process& process, platform::Clock& clock);
  TRecordWriter(const TRecordWriter&) = delete;
  TRecordWriter& operator=(const TRecordWriter&) = delete;
  ~TRecordWriter();

  // The lock is made as start-up's first acquisition and released last.
  void CreateRecordLock();
  void ReleaseRecordLock() { RecordLock_.reset(); }
  bool HasRecordLock() const { return RecordLock_ != nullptr; }
  // For a look from outside, such as whether a record holds it right now.
  std::mutex& RecordLock() { return *RecordLock_; }

  // MWconn's record, which the MWconn link owns and keeps mapped while
  // records are written; none with -gpsonly.
  void UseMWconnView(platform::MappedView* view) { MWconnView_ = view; }

  // The output log: created empty (an existing file is emptied) or appended
  // to. The header line of a new log is flushed at once.
  void OpenOutputLog(platform::FileSystem& files, std::string_view fileName, bool append);
  void WriteOutputLogHeader(std::string_view line);
  // Start-up failed after the output log was opened.
  void AbandonOutputLog() { LogFile_.Close(); }
  // Shutdown: flushed and closed, a failure of either reported and passed by.
  void CloseOutputLog(const TErrorReport& report) noexcept;

  // The GPS-log: appended to after an empty line when it exists, created
  // otherwise. Each run's block then starts with a braced time stamp line.
  void OpenGPSLog(platform::FileSystem& files, std::string_view fileName);
  void WriteGPSLogRunStamp();
  bool GPSLogOpen() const { return GPSLogOpen_; }
  // Start-up failed: closed, whatever a failed close says.
  void AbandonGPSLog() noexcept;
  void CloseGPSLog(const TErrorReport& report) noexcept;

  // The position record of one RMC sentence, written to the output log and
  // posted to the console when the fix is valid and something other than
  // date and time changed since the last record written (or always with
  // LogAlways). Only the output log can make it fail.
  void WriteRecord(const TRMCdata& record, const TRecordOptions& options);
  // A received line behind the local time of its arrival, when there is a GPS-log.
  void LogReceivedLine(std::string_view line);
  // A line that failed the checksum test, indented, posted to the console.
  void EchoChecksumError(std::string_view line);

  // The console's lines from the run loop on: records, echoes and the lines
  // after the loop, in the order they were posted. Start-up starts its writer
  // before the port's reader.
  TConsoleQueue& Console() { return Console_; }

  static bool IsStatusValid(std::string_view status);
  // A line that failed its checksum as the console shows it: every byte a
  // terminal could take for a control (codes 0 to 31, 127, and 128 to 159,
  // which some terminals read as the 8-bit forms of their escape sequences)
  // as "?".
  static std::string MaskForConsole(std::string line);

  // The user's regional date-time text of the current local time: the short
  // date, then, unless hour, minute and second are all zero, a blank and the
  // long time.
  std::string DateTimeText() const;

  // The columns of the last record written; the change test compares with them.
  const std::string& LastLatitude() const { return LastLatitude_; }
  const std::string& LastLongitude() const { return LastLongitude_; }
  const std::string& LastSignal() const { return LastSignal_; }
  const std::string& LastPLMN() const { return LastPLMN_; }
  const std::string& LastLAC() const { return LastLAC_; }
  const std::string& LastCID() const { return LastCID_; }

 private:
  platform::Clock& Clock_;
  TConsoleQueue Console_;
  std::unique_ptr<std::mutex> RecordLock_;
  TextFile LogFile_;
  TextFile GPSLogFile_;
  std::atomic<bool> GPSLogOpen_{false};
  platform::MappedView* MWconnView_ = nullptr;
  // MWconn's fields as each record last read them from the view; a record
  // that cannot read them carries these.
  TMWconnRecord MWconnRecord_;
  std::string LastLatitude_;
  std::string LastLongitude_;
  std::string LastSignal_;
  std::string LastPLMN_;
  std::string LastLAC_;
  std::string LastCID_;
};

}  // namespace ostrel
