#pragma once

// Classing a record by the level of its own technology: the boundaries of
// each technology and metric, and which level of a radio line a metric reads.

#include <array>
#include <optional>
#include <vector>

#include "JoinedRadio.h"
#include "RadioLog.h"
#include "SignalClasses.h"

namespace ostrel::map {

// The level each technology is classed by when no metric is chosen, and
// when the chosen one has no boundaries for it: RSSI for GSM, RSCP for
// UMTS, RSRP for LTE and 5G.
Metric MainMetric(radiolog::Technology technology);

// The radio log's column of a metric for one technology, none where the
// technology has no such level (RSRP on UMTS). 5G non-standalone has none
// of its own: it is read as its two legs (see RadioClasses::Read).
std::optional<radiolog::Level> LevelOf(radiolog::Technology technology, Metric metric);

// Published boundaries (excellent, good, fair, poor from best to worst), as
// Android draws its signal bars, or none where nothing is published for the
// pair (RSSI on LTE).
std::optional<Thresholds> PublishedThresholds(radiolog::Technology technology, Metric metric);

// Classes the same value with the same boundaries as Thresholds::Classify,
// for levels in tenths of a dB: below the last boundary is dead.
SignalClass ClassifyLevel(const Thresholds& thresholds, double value);

// The boundaries a run uses for every technology: the published ones, with
// --thresholds in place of those of the chosen metric.
class RadioClasses {
 public:
  // `metric`: --metric, none for each technology's main metric.
  RadioClasses(std::optional<Metric> metric, const std::optional<Thresholds>& given);

  // The boundaries of a technology's metric, null where there are none.
  const Thresholds* For(radiolog::Technology technology, Metric metric) const;
  // The metric a technology is classed by: the chosen one where it has
  // boundaries, else the technology's main metric.
  Metric MetricFor(radiolog::Technology technology) const;
  std::optional<Metric> Chosen() const { return chosen_; }

  // What a radio line is classed by. For 5G non-standalone the 5G leg's
  // level where the modem gives it, else the LTE anchor's.
  struct Reading {
    radiolog::Technology technology = radiolog::Technology::Lte;  // the leg read
    Metric metric = Metric::Rsrp;
    std::optional<radiolog::Level> level;
    std::optional<double> value;
    bool fallback = false;  // the chosen metric has no boundaries here
    const Thresholds* thresholds = nullptr;
  };
  Reading Read(const radiolog::RadioLine& line) const;

 private:
  std::optional<Metric> chosen_;
  // [technology][metric]
  std::array<std::array<std::optional<Thresholds>, kAllMetrics.size()>,
             radiolog::kAllTechnologies.size()>
      table_;
};

}  // namespace ostrel::map
