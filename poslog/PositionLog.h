#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/TextFile.h"
#include "mwconn/MWpasU.h"
#include "nmea/Records.h"
#include "platform/Clock.h"
#include "platform/NamedObjects.h"
#include "platform/Process.h"

namespace ostrel {

class TGPSdata;

// The central handler's recording side: position records to the output log
// and the console, the GPS-log, and the console echo of lines that failed the
// checksum test. The event methods run on the thread that delivers received
// lines; the flags are shared with the main thread.
class TPositionLog {
 public:
  TPositionLog(platform::Process& process, platform::Clock& clock);
  TPositionLog(const TPositionLog&) = delete;
  TPositionLog& operator=(const TPositionLog&) = delete;
  virtual ~TPositionLog();

  void HandleRMC(TGPSdata& sender, std::string_view talker, const TRMCdata& record);
  void HandleReceive(TGPSdata& sender, std::string_view line);
  void HandleChecksumError(TGPSdata& sender, std::string_view line);

  static bool IsStatusValid(std::string_view status);
  static std::string FormatRecordDate(std::string_view date);
  static std::string FormatRecordTime(std::string_view time);

  // The line with every control character (codes 0 to 31 and 127) replaced
  // by "?". A record holds texts from the receiver and from MWconn as they
  // come; a line break among them would otherwise split one record into two
  // lines, the second of them anything at all.
  static std::string MaskControlCharacters(std::string line);

  // The user's regional date-time text of the current local time: the short
  // date, then, unless hour, minute and second are all zero, a blank and the
  // long time.
  std::string DateTimeText() const;

  // Fields shared with the start-up, the run loop and shutdown.
  std::string LastCID;
  std::unique_ptr<std::mutex> RecordLock;
  TextFile LogFile;
  bool GPSOnly = false;
  std::atomic<bool> Busy{false};
  std::string LastLAC;
  std::string LastLatitude;
  bool LogAlways = false;
  TextFile GPSLogFile;
  std::string LastLongitude;
  std::unique_ptr<platform::MappedView> MWconnView;
  // MWconn's fields as each record last read them from MWconnView; a record
  // that cannot read them carries these.
  TMWconnRecord MWconnRecord;
  bool Network = false;
  std::string LastPLMN;
  std::atomic<bool> StopRequested{false};
  std::string LastSignal;
  std::atomic<bool> Running{false};
  std::atomic<bool> GPSLogOpen{false};

 protected:
  platform::Process& Process_;
  platform::Clock& Clock_;
};

}  // namespace ostrel
