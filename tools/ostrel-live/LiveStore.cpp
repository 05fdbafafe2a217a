/*
 * Holds the records and running state of the followed log for several threads. Apply takes in one
 * look at the log: it clears the old generation on a reset, sets the header, appends and thins
 * records, then raises the version and wakes the waiters. Readers copy out what they need through
 * After and Status, and sleep in WaitForChange. The public methods lock mutex_; Append, Thin and
 * CellIndex run inside Apply's lock and must not take it again, as std::mutex is not recursive.
 */
#include "LiveStore.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrel::live {
namespace {

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double HaversineMetres(const LiveRecord& a, const LiveRecord& b) {
  // Takes the stored integers straight to radians: 524812345 is 52.4812345 degrees, about 0.916.
  constexpr double kRadians = std::numbers::pi / 180 / 1e7;
  const double lat1 = a.latE7 * kRadians, lat2 = b.latE7 * kRadians;
  const double dLat = lat2 - lat1, dLon = (b.lonE7 - a.lonE7) * kRadians;
  const double h = std::pow(std::sin(dLat / 2), 2) +
                   std::cos(lat1) * std::cos(lat2) * std::pow(std::sin(dLon / 2), 2);
  // Rounding can lift the root a little above 1 for points on opposite sides of the globe, and
  // asin would then give NaN.
  return 2 * 6371008.8 * std::asin(std::min(1.0, std::sqrt(h)));
}

// Faster than this the car is moving, and radio values that do not change
// at all are more likely frozen than steady.
constexpr double kMovingKmh = 10;
// Frozen: unchanged for this many stale times while moving.
constexpr double kFrozenStaleTimes = 3;

}  // namespace

LiveStore::LiveStore(std::optional<map::Thresholds> fixedThresholds, double staleSeconds,
                     std::size_t maxRecords)
    : fixedThresholds_(std::move(fixedThresholds)),
      staleSeconds_(staleSeconds),
      maxRecords_(maxRecords) {}

map::Thresholds LiveStore::Thresholds() const {
  std::lock_guard lock(mutex_);
  // Without fixed thresholds the answer depends on the header read so far, so it can change while
  // the log is followed.
  return fixedThresholds_ ? *fixedThresholds_ : map::DefaultThresholds(header_.network);
}

std::size_t LiveStore::HeldRecords() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

void LiveStore::Apply(const FollowUpdate& update, std::size_t skippedLines, Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    // Compared before the fields are overwritten below. The byte count of a missing log is
    // ignored, and the last known one stays.
    bool changed = logExists_ != update.exists || skippedLines_ != skippedLines ||
                   (update.exists && bytesRead_ != update.bytesRead);
    logExists_ = update.exists;
    skippedLines_ = skippedLines;
    if (update.exists) bytesRead_ = update.bytesRead;
    // Everything counted within a generation starts again. version_ must not: if it went back to a
    // number that a waiter holds, that waiter would sleep through the reset.
    if (update.reset) {
      ++generation_;
      nextSeq_ = 1;
      thinnedUpTo_ = 0;
      records_.clear();
      cells_.clear();
      cellIndex_.clear();
      run_ = 0;
      anyRun_ = false;
      header_ = {};
      last_.reset();
      previousTimedFix_.reset();
      lastTimedFix_.reset();
      lastRecordAt_.reset();
      lastRadioAt_.reset();
      cellChanges_ = deadSpots_ = 0;
      inDeadSpot_ = false;
      changed = true;
    }
    if (update.grew) lastGrowthAt_ = now;
    // The header goes in before the records, because Append takes the default thresholds from its
    // network type.
    if (update.header) {
      header_ = *update.header;
      changed = true;
    }
    for (const auto& record : update.records) {
      Append(record, now);
      // Within the look: one look may bring a large log's first megabytes.
      if (records_.size() > maxRecords_) Thin();
    }
    if (!update.records.empty()) changed = true;
    // A look that brought nothing new wakes no one. The ages in the status still grow, since
    // Status works them out from the time it is given.
    if (!changed) return;
    ++version_;
  }
  changed_.notify_all();
}

std::int32_t LiveStore::CellIndex(const map::LogRecord& record) {
  if (record.columns != 8 || (record.plmn.empty() && record.lac.empty() && record.cid.empty())) {
    return -1;
  }
  // The first cell, say "26201/4711/1", gets index 0, and the same three values find 0 again
  // later. Names are only added until a reset, so the indexes in held records stay valid.
  std::string key = record.plmn + '/' + record.lac + '/' + record.cid;
  const auto found = cellIndex_.find(key);
  if (found != cellIndex_.end()) return found->second;
  // A log of ever new cells (a damaged one) stops adding names here.
  if (cells_.size() >= kMaxCells) return -1;
  // Taken before the push, the size is the place the new name will have.
  const auto index = static_cast<std::int32_t>(cells_.size());
  cells_.push_back(key);
  cellIndex_.emplace(std::move(key), index);
  return index;
}

void LiveStore::Append(const map::LogRecord& record, Clock::time_point now) {
  const map::Thresholds thresholds =
      fixedThresholds_ ? *fixedThresholds_ : map::DefaultThresholds(header_.network);
  LiveRecord live;
  live.seq = nextSeq_++;
  live.hasPosition = record.hasPosition;
  // Rounded, not cut off: a product that comes out a hair below 524812345 would otherwise lose a
  // unit.
  live.latE7 = static_cast<std::int32_t>(std::lround(record.latitude * 1e7));
  live.lonE7 = static_cast<std::int32_t>(std::lround(record.longitude * 1e7));
  if (record.signalDbm) live.signalDbm = static_cast<std::int16_t>(*record.signalDbm);
  live.signalClass = thresholds.Classify(record);
  live.time = record.time ? static_cast<std::uint32_t>(record.seconds) : 0;
  live.line = static_cast<std::uint32_t>(record.line);
  // The first record of a generation opens run 0 even though it starts a run; the next start makes
  // it 1.
  if (record.startsRun && anyRun_) ++run_;
  anyRun_ = true;
  live.run = run_;
  live.cell = CellIndex(record);

  // These comparisons need last_ to be the record before this one, so it is replaced only further
  // down. Gaining or losing the signal value or the cell counts as a change too.
  const bool radioChanged =
      !last_ || last_->signalDbm != live.signalDbm || last_->cell != live.cell;
  if (radioChanged) lastRadioAt_ = now;
  // Counted only between neighbouring records that both name a cell: indexes 0, 0, 1 make one
  // change, while 0, -1, 1 make none.
  if (last_ && last_->cell != live.cell && live.cell >= 0 && last_->cell >= 0) ++cellChanges_;
  const bool dead = map::IsDeadClass(live.signalClass);
  // Counts entries, not records: dead, dead, alive, dead makes two dead spots.
  if (dead && !inDeadSpot_) ++deadSpots_;
  inDeadSpot_ = dead;
  if (live.hasPosition && live.time != 0) {
    // Fixes with the same time replace the last one and leave the previous alone: after times 100,
    // 101, 101 the pair is 100 and the second 101, so the speed never divides by zero.
    if (lastTimedFix_ && lastTimedFix_->time != live.time) previousTimedFix_ = lastTimedFix_;
    lastTimedFix_ = live;
  }
  last_ = live;
  lastRecordAt_ = now;
  records_.push_back(live);
}

void LiveStore::Thin() {
  // The older half, every other record, but what the page marks.
  const std::size_t half = records_.size() / 2;
  std::deque<LiveRecord> kept;
  std::optional<LiveRecord> before;
  bool drop = false;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const LiveRecord& r = records_[i];
    // Compared with the neighbour in the old deque, whether or not that one was kept. The first
    // record has none and stays.
    const bool marked = !before || before->run != r.run || before->cell != r.cell ||
                        (map::IsDeadClass(r.signalClass) && !map::IsDeadClass(before->signalClass));
    // With ten records and no marks but the first, half is 5: sequence numbers 2 and 4 go, 1, 3
    // and 5 to 10 stay, and thinnedUpTo_ ends at 4.
    if (i < half && !marked && drop) {
      thinnedUpTo_ = r.seq;
    } else {
      kept.push_back(r);
    }
    drop = !drop;
    before = r;
  }
  records_ = std::move(kept);
}

RecordBatch LiveStore::After(const std::optional<StreamPosition>& since, std::size_t max) const {
  std::lock_guard lock(mutex_);
  RecordBatch batch;
  batch.generation = generation_;
  std::uint64_t from = 1;
  // A number from nextSeq_ upwards was not given out in this generation, so it cannot be followed
  // on from.
  if (since && since->generation == generation_ && since->seq >= thinnedUpTo_ &&
      since->seq < nextSeq_) {
    from = since->seq + 1;
  } else {
    batch.reset = true;
  }
  // Sequence numbers rise along the deque; thinned ones are missing.
  auto it = std::lower_bound(records_.begin(), records_.end(), from,
                             [](const LiveRecord& r, std::uint64_t seq) { return r.seq < seq; });
  for (; it != records_.end() && batch.records.size() < max; ++it) {
    batch.records.push_back(*it);
    // Names only the cells that this batch's records use; emplace leaves a name that is already
    // there.
    if (it->cell >= 0) batch.cells.emplace(it->cell, cells_[static_cast<std::size_t>(it->cell)]);
  }
  return batch;
}

LiveStatus LiveStore::Status(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  LiveStatus status;
  status.logExists = logExists_;
  status.generation = generation_;
  // Counts thinned records too, unlike HeldRecords().
  status.records = nextSeq_ - 1;
  status.skippedLines = skippedLines_;
  status.bytesRead = bytesRead_;
  if (header_.network != map::NetworkType::Unknown) {
    status.technology = std::string(map::NetworkTypeText(header_.network));
  }
  status.networkName = header_.networkName;
  status.last = last_;
  if (last_ && last_->cell >= 0) status.cell = cells_[static_cast<std::size_t>(last_->cell)];
  if (lastRecordAt_) status.secondsSinceRecord = Seconds(now - *lastRecordAt_);
  if (lastGrowthAt_) status.secondsSinceGrowth = Seconds(now - *lastGrowthAt_);
  if (lastRadioAt_) status.secondsSinceRadio = Seconds(now - *lastRadioAt_);
  if (previousTimedFix_ && lastTimedFix_) {
    // In double, so a clock that stepped back gives a negative number, not a huge unsigned one,
    // and the speed stays empty. 100 metres in 4 seconds is 25 m/s, or 90 km/h.
    const double seconds = static_cast<double>(lastTimedFix_->time) - previousTimedFix_->time;
    if (seconds > 0) {
      status.speedKmh = HaversineMetres(*previousTimedFix_, *lastTimedFix_) / seconds * 3.6;
    }
  }
  // Before the first record there is no age, and that raises the alarm as well.
  status.noFix = !status.secondsSinceRecord || *status.secondsSinceRecord >= staleSeconds_;
  status.notWriting =
      !logExists_ || !status.secondsSinceGrowth || *status.secondsSinceGrowth >= staleSeconds_;
  // Only a log with radio values can freeze them.
  const bool hasRadio = last_ && last_->signalClass != map::SignalClass::Unknown;
  // With a stale time of 10 seconds, this takes 30 seconds without a change at 10 km/h or more.
  // The optionals are tested before they are read.
  status.radioFrozen = hasRadio && status.secondsSinceRadio && status.speedKmh &&
                       *status.speedKmh >= kMovingKmh &&
                       *status.secondsSinceRadio >= kFrozenStaleTimes * staleSeconds_;
  status.cellChanges = cellChanges_;
  status.deadSpots = deadSpots_;
  status.inDeadSpot = inDeadSpot_;
  return status;
}

std::uint64_t LiveStore::WaitForChange(std::uint64_t version, Clock::duration timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is checked before sleeping, so a caller that reads Version() first and the
  // records after it misses no change made in between. Once stopped, or with a timeout already
  // past, this returns at once.
  changed_.wait_for(lock, timeout, [&] { return stopped_ || version_ != version; });
  return version_;
}

std::uint64_t LiveStore::Version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

void LiveStore::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so that a waiter cannot check the flag, miss the wake-up and then sleep
    // on.
    stopped_ = true;
  }
  changed_.notify_all();
}

bool LiveStore::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace ostrel::live
