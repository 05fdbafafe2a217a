#pragma once

// Joins the radio logs' lines to the records by time. A record's time is
// the GPS receiver's UTC, a radio line's the laptop's clock; the offset
// between the two (laptop minus receiver) is given or estimated per input.
// The radio logs are small (a line a second is 86,400 a day) and are held
// in memory, sorted by time; the records stream past one by one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "JoinedRadio.h"
#include "LogRecord.h"
#include "RadioClasses.h"
#include "RadioLog.h"

namespace ostrel::map {

// Every radio line of every radio log, sorted by time. A line is kept as
// its text (about a tenth of its parsed size) and read again when a record
// joins it: a day at a line a second is some 10 MB.
class RadioTrack {
 public:
  using WarningSink = std::function<void(std::string_view)>;

  // Reads a radio log whose header line has been read already; the lines
  // that are not radio lines are reported as "NAME:LINE: skipped, WHY" and
  // counted. `firstLine` is the number of the line after the header.
  void Read(std::istream& in, const std::string& name, const WarningSink& warn,
            std::size_t firstLine = 2);
  void Add(const radiolog::RadioLine& line);
  // Sorts the lines and finds the stretches of unchanged reports; call once
  // after the last Read or Add.
  void Finish();

  bool Empty() const { return entries_.empty(); }
  std::size_t Size() const { return entries_.size(); }
  std::size_t Skipped() const { return skipped_; }
  std::int64_t TimeMs(std::size_t index) const { return entries_[index].timeMs; }
  std::optional<std::int32_t> Published(std::size_t index) const {
    return entries_[index].published;
  }
  radiolog::RadioLine Line(std::size_t index) const;
  // The newest line at or before `laptopMs`, none before the first.
  std::optional<std::size_t> InForce(std::int64_t laptopMs) const;
  // The radio logs are written when something changes, so a line holds
  // until the next one however old it is; only the last line grows stale,
  // `toleranceMs` after it (the writer had stopped).
  bool Holds(std::size_t index, std::int64_t laptopMs, std::int64_t toleranceMs) const {
    return index + 1 < entries_.size() || laptopMs - entries_[index].timeMs <= toleranceMs;
  }
  // When the report of line `index` (its serving cell and every level)
  // began: the time of the first of the unchanged lines that end with it.
  std::int64_t UnchangedSinceMs(std::size_t index) const {
    return entries_[index].unchangedSinceMs;
  }

 private:
  struct Entry {
    std::int64_t timeMs = 0;
    std::int64_t unchangedSinceMs = 0;
    std::size_t textAt = 0;
    std::size_t textSize = 0;
    std::optional<std::int32_t> published;
  };
  void Keep(std::string_view text, const radiolog::RadioLine& line);

  std::string text_;
  std::vector<Entry> entries_;
  std::size_t skipped_ = 0;
};

// The clock offset (laptop minus receiver, ms) that best lines up the
// changes of the records' signal column with the changes of the radio
// lines' published value, which is what went into the records: none when
// fewer than kMinMatches changes agree.
struct OffsetEstimate {
  std::int64_t offsetMs = 0;
  std::size_t matches = 0;
};
inline constexpr std::size_t kMinOffsetMatches = 3;
std::optional<OffsetEstimate> EstimateClockOffset(std::span<const LogRecord> records,
                                                  const RadioTrack& track);

struct JoinSettings {
  // A record later than this after the radio logs' last line finds none
  // in force (stale).
  double toleranceSeconds = 10;
  // A modem that stalls keeps reporting the cell it last saw: a report
  // unchanged in every level for this long while the car drove this far is
  // not believed. A minute at 60 km/h is a kilometre, and in a kilometre
  // some level changes even on an empty motorway.
  double stallSeconds = 60;
  double stallMetres = 1000;
};

// Counts of what the join did, for the summary.
struct JoinCounts {
  std::size_t joined = 0;    // with a radio line in force, trusted or not
  std::size_t fallback = 0;  // classed by the main metric: none of the chosen one
  std::size_t stalled = 0, stale = 0, outOfRange = 0;
};

// The join of one run of the tool: the radio track and the boundaries,
// with the state of the current input (its clock offset, the stretch of an
// unchanged report).
class RadioJoin {
 public:
  RadioJoin(const RadioTrack& track, const RadioClasses& classes, JoinSettings settings);

  // Before the first record of an input: its clock offset in ms.
  void BeginFile(std::int64_t offsetMs);
  // The record's radio values and its class. A record that cannot be
  // trusted has no metric value and is Unknown; one whose modem gave no
  // value of the metric keeps `ownClass` when that says no service.
  struct Result {
    JoinedRadio radio;
    SignalClass signalClass = SignalClass::Unknown;
    bool fallback = false;
    // The boundaries it was classed with, none when it was not.
    const Thresholds* thresholds = nullptr;
  };
  Result Join(const LogRecord& record, SignalClass ownClass);

  const JoinCounts& Counts() const { return counts_; }

 private:
  const RadioTrack& track_;
  const RadioClasses& classes_;
  JoinSettings settings_;
  std::int64_t offsetMs_ = 0;
  JoinCounts counts_;
  // The line joined last, read from its text; JoinedRadio points to it.
  std::optional<std::size_t> currentIndex_;
  radiolog::RadioLine current_;
  // The unchanged report being followed, and how far the car went under it.
  std::optional<std::int64_t> stretchSinceMs_;
  std::optional<LogRecord> previous_;
  double stretchMetres_ = 0;
};

}  // namespace ostrel::map
