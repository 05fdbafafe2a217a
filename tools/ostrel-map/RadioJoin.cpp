#include "RadioJoin.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "Summary.h"

namespace ostrel::map {

using radiolog::RadioLine;

namespace {

// The serving cell and every level are the same: what a stalled modem
// repeats. The state, the quality and the published value may change with
// it.
bool SameCellAndLevels(const RadioLine& a, const RadioLine& b) {
  return a.technology == b.technology && a.mcc == b.mcc && a.mnc == b.mnc &&
         a.areaCode == b.areaCode && a.cellId == b.cellId && a.pci == b.pci &&
         a.channel == b.channel && a.band == b.band && a.levels == b.levels;
}

bool HasAnyLevel(const RadioLine& line) {
  return std::any_of(line.levels.begin(), line.levels.end(),
                     [](const auto& level) { return level.has_value(); });
}

}  // namespace

void RadioTrack::Keep(std::string_view text, const RadioLine& line) {
  entries_.push_back({line.timeMs, line.timeMs, text_.size(), text.size(), line.published});
  text_ += text;
}

void RadioTrack::Add(const RadioLine& line) {
  Keep(radiolog::FormatRadioLine(line), line);
}

void RadioTrack::Read(std::istream& in, const std::string& name, const WarningSink& warn,
                      std::size_t firstLine) {
  std::string text, why;
  for (std::size_t number = firstLine; std::getline(in, text); ++number) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) continue;
    if (const auto line = radiolog::ParseRadioLine(text, why)) {
      Keep(text, *line);
    } else {
      ++skipped_;
      if (warn) warn(name + ":" + std::to_string(number) + ": skipped, " + why);
    }
  }
}

RadioLine RadioTrack::Line(std::size_t index) const {
  const Entry& entry = entries_[index];
  std::string why;
  // Read once already: it reads again.
  return *radiolog::ParseRadioLine(std::string_view(text_).substr(entry.textAt, entry.textSize),
                                   why);
}

void RadioTrack::Finish() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.timeMs < b.timeMs; });
  RadioLine previous;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    RadioLine line = Line(i);
    const bool continues = i > 0 && HasAnyLevel(line) && SameCellAndLevels(line, previous);
    entries_[i].unchangedSinceMs = continues ? entries_[i - 1].unchangedSinceMs : line.timeMs;
    previous = std::move(line);
  }
}

std::optional<std::size_t> RadioTrack::InForce(std::int64_t laptopMs) const {
  const auto after =
      std::upper_bound(entries_.begin(), entries_.end(), laptopMs,
                       [](std::int64_t ms, const Entry& entry) { return ms < entry.timeMs; });
  if (after == entries_.begin()) return std::nullopt;
  return static_cast<std::size_t>(after - entries_.begin() - 1);
}

std::optional<OffsetEstimate> EstimateClockOffset(std::span<const LogRecord> records,
                                                  const RadioTrack& track) {
  // The times at which the published value changed, by the value it took.
  std::map<int, std::vector<std::int64_t>> radioChanges;
  std::optional<std::int32_t> published;
  for (std::size_t i = 0; i < track.Size(); ++i) {
    const auto value = track.Published(i);
    if (value && value != published && *value != 0) radioChanges[*value].push_back(track.TimeMs(i));
    published = value;
  }
  // Every pairing of a record's change with a radio change to the same
  // value is a candidate; the true offset is the one that many agree on,
  // within the second that a record's time is rounded to.
  std::vector<std::int64_t> candidates;
  std::optional<int> signal;
  for (const LogRecord& record : records) {
    if (!record.time) continue;
    if (record.signalDbm && signal && record.signalDbm != signal && *record.signalDbm != 0) {
      if (const auto found = radioChanges.find(*record.signalDbm); found != radioChanges.end()) {
        for (std::int64_t ms : found->second) candidates.push_back(ms - record.seconds * 1000);
      }
    }
    if (record.signalDbm) signal = record.signalDbm;
  }
  if (candidates.empty()) return std::nullopt;
  std::sort(candidates.begin(), candidates.end());
  // The window of two seconds that holds the most candidates.
  std::size_t bestBegin = 0, bestCount = 0;
  for (std::size_t begin = 0, end = 0; begin < candidates.size(); ++begin) {
    while (end < candidates.size() && candidates[end] - candidates[begin] <= 2000) ++end;
    if (end - begin > bestCount) {
      bestCount = end - begin;
      bestBegin = begin;
    }
  }
  if (bestCount < kMinOffsetMatches) return std::nullopt;
  // A record is written up to a second after the change it shows, so the
  // candidates of the true offset spread over that second: the middle one.
  return OffsetEstimate{candidates[bestBegin + bestCount / 2], bestCount};
}

RadioJoin::RadioJoin(const RadioTrack& track, const RadioClasses& classes, JoinSettings settings)
    : track_(track), classes_(classes), settings_(settings) {}

void RadioJoin::BeginFile(std::int64_t offsetMs) {
  offsetMs_ = offsetMs;
  stretchSinceMs_.reset();
  previous_.reset();
  stretchMetres_ = 0;
}

RadioJoin::Result RadioJoin::Join(const LogRecord& record, SignalClass ownClass) {
  Result result;
  const auto stale = [&] {
    result.radio.doubts |= kStale;
    ++counts_.stale;
    return result;
  };
  if (!record.time) return stale();
  const std::int64_t laptopMs = record.seconds * 1000 + offsetMs_;
  const auto index = track_.InForce(laptopMs);
  const auto toleranceMs =
      static_cast<std::int64_t>(std::llround(settings_.toleranceSeconds * 1000));
  if (!index || !track_.Holds(*index, laptopMs, toleranceMs)) return stale();

  if (currentIndex_ != index) {
    current_ = track_.Line(*index);
    currentIndex_ = index;
  }
  const RadioLine& line = current_;
  ++counts_.joined;
  result.radio.line = &line;
  result.radio.technology = line.technology;

  // How far the car went under one unchanged report.
  const std::int64_t sinceMs = track_.UnchangedSinceMs(*index);
  if (stretchSinceMs_ != sinceMs) {
    stretchSinceMs_ = sinceMs;
    stretchMetres_ = 0;
  } else if (previous_ && previous_->hasPosition && record.hasPosition) {
    stretchMetres_ += HaversineMetres(previous_->latitude, previous_->longitude, record.latitude,
                                      record.longitude);
  }
  previous_ = record;
  if (laptopMs - sinceMs >= std::llround(settings_.stallSeconds * 1000) &&
      stretchMetres_ >= settings_.stallMetres) {
    result.radio.doubts |= kStalled;
    ++counts_.stalled;
  }

  const RadioClasses::Reading reading = classes_.Read(line);
  result.fallback = reading.fallback && reading.value.has_value();
  if (result.fallback) ++counts_.fallback;
  if (reading.value && reading.level &&
      !radiolog::MeasurableRange(*reading.level).Holds(*reading.value)) {
    result.radio.doubts |= kOutOfRange;
    ++counts_.outOfRange;
  }
  if (result.radio.doubts != kNoDoubt) return result;
  if (!reading.value || !reading.thresholds) {
    result.signalClass = ownClass == SignalClass::NoService ? ownClass : SignalClass::Unknown;
    return result;
  }
  result.radio.metricValue = reading.value;
  result.thresholds = reading.thresholds;
  result.signalClass = ClassifyLevel(*reading.thresholds, *reading.value);
  return result;
}

}  // namespace ostrel::map
