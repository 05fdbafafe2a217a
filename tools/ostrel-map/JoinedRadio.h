#pragma once

// What a record gets from the radio logs joined to it by time, as every
// writer sees it beside the record.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "RadioLog.h"

namespace ostrel::map {

// The level that colours the maps and that the summary counts (--metric).
enum class Metric { Rsrp, Rsrq, Sinr, Rscp, Ecio, Rssi };
inline constexpr std::array<Metric, 6> kAllMetrics{Metric::Rsrp, Metric::Rsrq, Metric::Sinr,
                                                   Metric::Rscp, Metric::Ecio, Metric::Rssi};

// "rsrp", ... as the option takes them; "RSRP", ... for people; "dBm" or "dB".
inline std::string_view MetricName(Metric metric) {
  constexpr std::array<std::string_view, 6> kNames{"rsrp", "rsrq", "sinr", "rscp", "ecio", "rssi"};
  return kNames[static_cast<std::size_t>(metric)];
}
inline std::string_view MetricLabel(Metric metric) {
  constexpr std::array<std::string_view, 6> kLabels{"RSRP", "RSRQ",  "SINR",
                                                    "RSCP", "Ec/Io", "RSSI"};
  return kLabels[static_cast<std::size_t>(metric)];
}
inline std::string_view MetricUnit(Metric metric) {
  return metric == Metric::Rsrq || metric == Metric::Sinr || metric == Metric::Ecio ? "dB" : "dBm";
}

// Why a record's radio values are not mapped as measurements. Several may
// hold at once (a bit each).
enum Doubt : unsigned {
  kNoDoubt = 0,
  // The serving cell and its levels stayed the same for a long stretch
  // while the car moved far: a stalled modem repeating an old report.
  kStalled = 1U << 0,
  // The newest radio line before the record is older than the join allows.
  kStale = 1U << 1,
  // A level outside what its technology can measure.
  kOutOfRange = 1U << 2,
};

// "stalled;stale", "" for none: the text of the files' doubt column.
inline std::string DoubtText(unsigned doubts) {
  std::string text;
  const auto add = [&text](std::string_view word) {
    if (!text.empty()) text += ';';
    text += word;
  };
  if (doubts & kStalled) add("stalled");
  if (doubts & kStale) add("stale");
  if (doubts & kOutOfRange) add("out_of_range");
  return text;
}

// The join's result for one record. Without radio logs every record has
// none of it and is classed by its signal column as before.
struct JoinedRadio {
  // The radio line in force at the record's time (the newest at or before
  // it, after the clock offset), when there is one within the tolerance.
  const radiolog::RadioLine* line = nullptr;
  // The technology the record is classed by: the radio line's, else the
  // log header's or --technology's.
  std::optional<radiolog::Technology> technology;
  // The chosen metric's level for that technology, when measured and
  // trusted.
  std::optional<double> metricValue;
  unsigned doubts = kNoDoubt;
};

}  // namespace ostrel::map
