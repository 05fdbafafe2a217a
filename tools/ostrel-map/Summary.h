#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CellCounts.h"
#include "JoinedRadio.h"
#include "LogRecord.h"
#include "RadioJoin.h"
#include "SignalClasses.h"

namespace ostrel::map {

// Great-circle distance in metres on a sphere of the Earth's mean radius.
double HaversineMetres(double latitude1, double longitude1, double latitude2, double longitude2);

// A stretch of a drive without usable network: records below the lowest class
// boundary or without service, or a jump between two records too far apart in time and place
// (no fix, or no record, in between).
struct DeadSpot {
  enum class Kind { Weak, Gap } kind = Kind::Weak;
  UtcTime start, end;
  std::int64_t seconds = 0;
  double metres = 0;
  std::size_t records = 0;    // records below the boundary (0 for a gap)
  std::size_t noService = 0;  // records without service
};

// What the radio logs added to a run: their lines, each input's clock
// offset, the join's counts and the records per technology and class.
struct RadioSummary {
  std::size_t radioLogs = 0, cellLogs = 0, radioLines = 0;
  std::optional<Metric> metric;      // --metric
  bool technologyOption = false;     // --technology named the logs' technology
  std::vector<std::string> offsets;  // "NAME: +2.000 s (how)", one per input
  JoinCounts counts;
  // Records and classes per technology; the last row is the records
  // without one.
  static constexpr std::size_t kRows = radiolog::kAllTechnologies.size() + 1;
  std::array<std::array<std::size_t, kAllClasses.size()>, kRows> classes{};
  // Each set of boundaries that classed a record, once.
  std::vector<Thresholds> thresholdsUsed;

  void Add(const JoinedRadio& radio, SignalClass signalClass, bool fallback,
           const Thresholds* used);
  std::size_t Records(std::optional<radiolog::Technology> technology) const;
};

struct SummaryOptions {
  Thresholds thresholds;
  // Two records of a run further apart than both of these make a gap. A halt
  // under an unchanged signal writes no records either, so time alone is not
  // enough: the position has to have moved too.
  std::int64_t gapSeconds = 60;
  double gapMetres = 100;
};

// Figures over every record, gathered as they stream past, in memory that
// does not grow with the logs: it keeps the longest dead spots and the cells
// with the most records (see CellCounts), never the records.
class Summary {
 public:
  // How many of each the printed summary lists; the rest are counted.
  static constexpr std::size_t kDeadSpotsKept = 20;
  static constexpr std::size_t kCellsShown = 20;

  explicit Summary(SummaryOptions options, std::size_t cellCapacity = CellCounts::kDefaultCapacity);

  void Add(const LogRecord& record, SignalClass signalClass);
  void AddSkipped(std::size_t lines) { skipped_ += lines; }
  void AddFile() { ++files_; }
  void SetHeader(const LogHeader& header) { header_ = header; }
  // At the first record of each run: the header its records are classed by,
  // and the boundaries they were classed with (`classified`: the run's
  // records have a signal column). The summary names every network and
  // every set of boundaries met; without any, the header set above and the
  // options' boundaries.
  void AddRun(const LogHeader& header, const Thresholds& thresholds, bool classified);
  // With radio logs or --technology: printed after the classes.
  void SetRadio(RadioSummary radio) { radio_ = std::move(radio); }
  const std::optional<RadioSummary>& Radio() const { return radio_; }
  // Ends the open stretch, if any; call once after the last record.
  void Finish();

  void Print(std::ostream& out) const;

  std::size_t Records() const { return records_; }
  std::size_t Skipped() const { return skipped_; }
  std::size_t Runs() const { return runs_; }
  double Metres() const { return metres_; }
  std::size_t ClassCount(SignalClass signalClass) const {
    return classCounts_[static_cast<std::size_t>(signalClass)];
  }
  // The longest dead spots (by time, then by distance), at most
  // kDeadSpotsKept, in the order they were met.
  const std::vector<DeadSpot>& DeadSpots() const { return deadSpots_; }
  // All dead spots, listed or not.
  std::size_t DeadSpotCount() const { return deadSpotCount_; }
  const CellCounts& Cells() const { return cells_; }
  std::optional<UtcTime> First() const { return first_; }
  std::optional<UtcTime> Last() const { return last_; }
  std::int64_t SpanSeconds() const { return lastSeconds_ - firstSeconds_; }
  const SummaryOptions& Options() const { return options_; }

 private:
  void CloseWeakStretch();
  void AddDeadSpot(const DeadSpot& spot);

  SummaryOptions options_;
  LogHeader header_;
  // Each network type met once, with the name of its first header; each set
  // of boundaries once. Both have at most one entry per network type.
  std::vector<LogHeader> networks_;
  std::vector<Thresholds> thresholdsUsed_;
  std::size_t files_ = 0;
  std::size_t records_ = 0;
  std::size_t skipped_ = 0;
  std::size_t runs_ = 0;
  double metres_ = 0;
  std::array<std::size_t, kAllClasses.size()> classCounts_{};
  std::optional<UtcTime> first_, last_;
  std::int64_t firstSeconds_ = 0, lastSeconds_ = 0;
  std::vector<DeadSpot> deadSpots_;
  std::size_t deadSpotCount_ = 0;
  CellCounts cells_;
  // The previous record of the current run.
  std::optional<LogRecord> previous_;
  std::optional<DeadSpot> weak_;  // the open stretch below the boundary
  std::int64_t weakStartSeconds_ = 0;
  std::optional<RadioSummary> radio_;

  void PrintRadio(std::ostream& out) const;
};

}  // namespace ostrel::map
