#include "RadioClasses.h"

#include <cmath>
#include <utility>

namespace ostrel::map {

using radiolog::Level;
using radiolog::Technology;

namespace {

std::size_t Index(Technology technology) {
  return static_cast<std::size_t>(technology);
}
std::size_t Index(Metric metric) {
  return static_cast<std::size_t>(metric);
}

// Where the figures come from. GSM, WCDMA RSCP and LTE RSRP are the signal
// bars of Android's CellSignalStrength classes (LTE's as config_lteDbmThresholds
// had them before it became the carrier setting lte_rsrp_thresholds_int_array);
// the others are the defaults of Android's CarrierConfigManager
// (lte_rsrq_/lte_rssnr_/5g_nr_ssrsrp_/5g_nr_ssrsrq_/5g_nr_sssinr_/
// wcdma_ecno_thresholds_int_array), given there from poor to great.
constexpr const char* kAndroidBars = "Android's signal bars";
constexpr const char* kAndroidCarrier = "Android's CarrierConfigManager defaults";

// "lte RSRP (dBm)": what a set of boundaries is for, in the summary.
std::string ThresholdsName(Technology technology, Metric metric) {
  return std::string(radiolog::TechnologyText(technology)) + " " +
         std::string(MetricLabel(metric)) + " (" + std::string(MetricUnit(metric)) + ")";
}

}  // namespace

Metric MainMetric(Technology technology) {
  switch (technology) {
    case Technology::Gsm:
      return Metric::Rssi;
    case Technology::Umts:
      return Metric::Rscp;
    case Technology::Lte:
    case Technology::Nr5g:
    case Technology::LteNr5g:
      break;
  }
  return Metric::Rsrp;
}

std::optional<Level> LevelOf(Technology technology, Metric metric) {
  switch (technology) {
    case Technology::Gsm:
      if (metric == Metric::Rssi) return Level::GsmRssi;
      break;
    case Technology::Umts:
      if (metric == Metric::Rssi) return Level::UmtsRssi;
      if (metric == Metric::Rscp) return Level::UmtsRscp;
      if (metric == Metric::Ecio) return Level::UmtsEcio;
      break;
    case Technology::Lte:
      if (metric == Metric::Rssi) return Level::LteRssi;
      if (metric == Metric::Rsrp) return Level::LteRsrp;
      if (metric == Metric::Rsrq) return Level::LteRsrq;
      if (metric == Metric::Sinr) return Level::LteSnr;
      break;
    case Technology::Nr5g:
      if (metric == Metric::Rsrp) return Level::Nr5gRsrp;
      if (metric == Metric::Rsrq) return Level::Nr5gRsrq;
      if (metric == Metric::Sinr) return Level::Nr5gSnr;
      break;
    case Technology::LteNr5g:
      break;
  }
  return std::nullopt;
}

std::optional<Thresholds> PublishedThresholds(Technology technology, Metric metric) {
  const auto make = [&](std::array<int, 4> lowest, const char* source) {
    return Thresholds{lowest, ThresholdsName(technology, metric) + ": " + source};
  };
  switch (technology) {
    case Technology::Gsm:
      if (metric == Metric::Rssi) return make({-89, -97, -103, -107}, kAndroidBars);
      break;
    case Technology::Umts:
      if (metric == Metric::Rscp) return make({-85, -95, -105, -115}, kAndroidBars);
      if (metric == Metric::Ecio) return make({1, -6, -14, -24}, kAndroidCarrier);
      break;
    case Technology::Lte:
    case Technology::LteNr5g:
      if (metric == Metric::Rsrp) return make({-85, -95, -105, -115}, kAndroidBars);
      if (metric == Metric::Rsrq) return make({-11, -14, -17, -20}, kAndroidCarrier);
      if (metric == Metric::Sinr) return make({13, 5, 1, -3}, kAndroidCarrier);
      break;
    case Technology::Nr5g:
      if (metric == Metric::Rsrp) return make({-65, -80, -90, -110}, kAndroidCarrier);
      if (metric == Metric::Rsrq) return make({6, -7, -19, -31}, kAndroidCarrier);
      if (metric == Metric::Sinr) return make({30, 15, 5, -5}, kAndroidCarrier);
      break;
  }
  return std::nullopt;
}

SignalClass ClassifyLevel(const Thresholds& thresholds, double value) {
  const auto& lowest = thresholds.lowest;
  if (value >= lowest[0]) return SignalClass::Excellent;
  if (value >= lowest[1]) return SignalClass::Good;
  if (value >= lowest[2]) return SignalClass::Fair;
  if (value >= lowest[3]) return SignalClass::Poor;
  return SignalClass::Dead;
}

RadioClasses::RadioClasses(std::optional<Metric> metric, const std::optional<Thresholds>& given)
    : chosen_(metric) {
  for (Technology technology : radiolog::kAllTechnologies) {
    for (Metric each : kAllMetrics) {
      auto& cell = table_[Index(technology)][Index(each)];
      cell = PublishedThresholds(technology, each);
      // --thresholds stand for the chosen metric wherever the technology
      // measures it, published boundaries or not.
      const bool measured = technology == Technology::LteNr5g
                                ? LevelOf(Technology::Lte, each) || LevelOf(Technology::Nr5g, each)
                                : LevelOf(technology, each).has_value();
      if (given && measured && each == (chosen_ ? *chosen_ : MainMetric(technology))) {
        cell = *given;
        cell->source = ThresholdsName(technology, each) + ": --thresholds";
      }
    }
  }
}

const Thresholds* RadioClasses::For(Technology technology, Metric metric) const {
  const auto& cell = table_[Index(technology)][Index(metric)];
  return cell ? &*cell : nullptr;
}

Metric RadioClasses::MetricFor(Technology technology) const {
  if (chosen_ && For(technology, *chosen_)) return *chosen_;
  return MainMetric(technology);
}

RadioClasses::Reading RadioClasses::Read(const radiolog::RadioLine& line) const {
  Reading reading;
  if (!line.technology) return reading;
  const Technology technology = *line.technology;
  reading.metric = MetricFor(technology);
  reading.fallback = chosen_ && reading.metric != *chosen_;
  reading.technology = technology;
  if (technology == Technology::LteNr5g) {
    // The 5G leg where it is measured (and has boundaries), else the anchor.
    reading.technology = Technology::Lte;
    const auto nr = LevelOf(Technology::Nr5g, reading.metric);
    if (nr && line[*nr] && For(Technology::Nr5g, reading.metric)) {
      reading.technology = Technology::Nr5g;
    }
  }
  reading.level = LevelOf(reading.technology, reading.metric);
  if (reading.level) reading.value = line[*reading.level];
  reading.thresholds = For(reading.technology, reading.metric);
  if (!reading.thresholds) reading.thresholds = For(technology, reading.metric);
  return reading;
}

}  // namespace ostrel::map
