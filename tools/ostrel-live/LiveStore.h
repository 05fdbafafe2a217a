#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LogFollower.h"
#include "SignalClasses.h"

namespace ostrel::live {

using Clock = std::chrono::steady_clock;

// One record as the page draws it: the position in 1e-7 degrees, the time
// in seconds since 1970 (0: none), the cell as an index into the store's
// cells (-1: none).
struct LiveRecord {
  std::uint64_t seq = 0;  // counted from 1 within a generation
  bool hasPosition = false;
  std::int32_t latE7 = 0, lonE7 = 0;
  std::optional<std::int16_t> signalDbm;
  map::SignalClass signalClass = map::SignalClass::Unknown;
  std::uint32_t time = 0;
  std::uint32_t line = 0;
  std::uint32_t run = 0;  // counted from 0 within a generation
  std::int32_t cell = -1;
};

// Where a reader of the records is: the generation (a new one each time the
// log is replaced) and the last sequence number it holds.
struct StreamPosition {
  std::uint64_t generation = 0;
  std::uint64_t seq = 0;
};

// Records for a reader: from the start of the current generation (reset) or
// following on from where it was.
struct RecordBatch {
  bool reset = false;
  std::uint64_t generation = 0;
  std::vector<LiveRecord> records;
  std::map<std::int32_t, std::string> cells;  // "PLMN/LAC/CID" of the cells named
};

// The current values and alarms, for the page's panel and the terminal's.
struct LiveStatus {
  bool logExists = false;
  std::uint64_t generation = 0;
  std::uint64_t records = 0;  // read from the log in this generation
  std::size_t skippedLines = 0;
  std::uint64_t bytesRead = 0;  // of the log: a look has taken in what it held
  std::string technology;       // from the header line: "UMTS", "GPRS", "GPS only" or ""
  std::string networkName;
  std::optional<LiveRecord> last;
  std::string cell;                          // of the last record: "PLMN/LAC/CID" or ""
  std::optional<double> secondsSinceRecord;  // none before the first record
  std::optional<double> secondsSinceGrowth;  // since the log last grew
  std::optional<double> secondsSinceRadio;   // since the signal or the cell last changed
  std::optional<double> speedKmh;            // between the last two timed fixes
  // Alarms.
  bool noFix = false;             // no record for the stale time
  bool notWriting = false;        // the log has not grown for the stale time, or is not there
  bool radioFrozen = false;       // signal and cell unchanged for long while the car moves
  std::uint64_t cellChanges = 0;  // in this generation
  std::uint64_t deadSpots = 0;    // in this generation
  bool inDeadSpot = false;
};

// Everything that the server and the terminal show, shared between the
// thread that follows the log and those that serve it. Memory stays bounded
// whatever the log's size: past kMaxRecords the older half is thinned to
// every other record (run starts, cell changes and the starts of dead spots
// kept), so a day's drive and more is held whole and a week's stays usable;
// a reader that had records from the thinned part starts over with a reset.
class LiveStore {
 public:
  static constexpr std::size_t kMaxRecords = 200000;
  static constexpr std::size_t kMaxCells = 100000;

  LiveStore(std::optional<map::Thresholds> fixedThresholds, double staleSeconds,
            std::size_t maxRecords = kMaxRecords);

  void Apply(const FollowUpdate& update, std::size_t skippedLines, Clock::time_point now);

  // At most `max` records after `since`; with no position, a position of
  // another generation or one in the thinned part, from the start.
  RecordBatch After(const std::optional<StreamPosition>& since, std::size_t max) const;

  LiveStatus Status(Clock::time_point now) const;
  map::Thresholds Thresholds() const;
  std::size_t HeldRecords() const;

  // Waits until something changes after `version` (returned by Version()),
  // the timeout passes or Stop() is called; returns the version now.
  std::uint64_t WaitForChange(std::uint64_t version, Clock::duration timeout) const;
  std::uint64_t Version() const;
  void Stop();
  bool Stopped() const;

 private:
  void Append(const map::LogRecord& record, Clock::time_point now);
  void Thin();
  std::int32_t CellIndex(const map::LogRecord& record);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t version_ = 0;
  bool stopped_ = false;

  std::optional<map::Thresholds> fixedThresholds_;
  double staleSeconds_;
  std::size_t maxRecords_;
  map::LogHeader header_;
  std::uint64_t generation_ = 1;
  std::uint64_t nextSeq_ = 1;
  std::uint64_t thinnedUpTo_ = 0;  // a reader at a seq below this starts over
  std::deque<LiveRecord> records_;
  std::vector<std::string> cells_;
  std::map<std::string, std::int32_t> cellIndex_;
  std::uint32_t run_ = 0;
  bool anyRun_ = false;
  bool logExists_ = false;
  std::size_t skippedLines_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::optional<Clock::time_point> lastRecordAt_, lastGrowthAt_, lastRadioAt_;
  std::optional<LiveRecord> last_, previousTimedFix_, lastTimedFix_;
  std::uint64_t cellChanges_ = 0, deadSpots_ = 0;
  bool inDeadSpot_ = false;
};

}  // namespace ostrel::live
