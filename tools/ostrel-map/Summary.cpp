#include "Summary.h"

#include "SafeText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace ostrel::map {
namespace {

constexpr double kEarthRadiusMetres = 6371008.8;  // the mean radius (IUGG)

double Radians(double degrees) {
  return degrees * std::numbers::pi / 180;
}

// printf into a string; the program never sets a locale, so "." stays the
// decimal separator.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[160];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::string Kilometres(double metres) {
  return Format("%.3f km", metres / 1000);
}

// The longer of two dead spots: by time, then by distance.
bool Longer(const DeadSpot& a, const DeadSpot& b) {
  return a.seconds != b.seconds ? a.seconds > b.seconds : a.metres > b.metres;
}

}  // namespace

double HaversineMetres(double latitude1, double longitude1, double latitude2, double longitude2) {
  const double dLat = Radians(latitude2 - latitude1);
  const double dLon = Radians(longitude2 - longitude1);
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(Radians(latitude1)) * std::cos(Radians(latitude2)) *
                       std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

namespace {
std::size_t Row(std::optional<radiolog::Technology> technology) {
  return technology ? static_cast<std::size_t>(*technology) : RadioSummary::kRows - 1;
}
}  // namespace

void RadioSummary::Add(const JoinedRadio& radio, SignalClass signalClass, bool fallback,
                       const Thresholds* used) {
  (void)fallback;  // counted by the join
  ++classes[Row(radio.technology)][static_cast<std::size_t>(signalClass)];
  if (used && std::none_of(thresholdsUsed.begin(), thresholdsUsed.end(),
                           [&](const Thresholds& t) { return t.source == used->source; })) {
    thresholdsUsed.push_back(*used);
  }
}

std::size_t RadioSummary::Records(std::optional<radiolog::Technology> technology) const {
  const auto& row = classes[Row(technology)];
  std::size_t sum = 0;
  for (std::size_t count : row) sum += count;
  return sum;
}

Summary::Summary(SummaryOptions options, std::size_t cellCapacity)
    : options_(std::move(options)), cells_(cellCapacity) {}

void Summary::AddRun(const LogHeader& header, const Thresholds& thresholds, bool classified) {
  const auto sameNetwork = [&](const LogHeader& h) { return h.network == header.network; };
  if (std::none_of(networks_.begin(), networks_.end(), sameNetwork)) networks_.push_back(header);
  // Sets of the same boundaries are one (no header line has GSM's figures).
  const auto same = [&](const Thresholds& t) { return t.lowest == thresholds.lowest; };
  if (classified && std::none_of(thresholdsUsed_.begin(), thresholdsUsed_.end(), same)) {
    thresholdsUsed_.push_back(thresholds);
  }
}

void Summary::AddDeadSpot(const DeadSpot& spot) {
  ++deadSpotCount_;
  if (deadSpots_.size() == kDeadSpotsKept) {
    // Full: the new one, the latest, takes the place of the shortest if it
    // is longer, and the list stays in the order met. Of spots equally long
    // the earlier ones stay.
    auto shortest = deadSpots_.begin();
    for (auto it = deadSpots_.begin(); it != deadSpots_.end(); ++it) {
      if (!Longer(*it, *shortest)) shortest = it;
    }
    if (!Longer(spot, *shortest)) return;
    deadSpots_.erase(shortest);
  }
  deadSpots_.push_back(spot);
}

void Summary::CloseWeakStretch() {
  if (weak_) AddDeadSpot(*weak_);
  weak_.reset();
}

void Summary::Add(const LogRecord& record, SignalClass signalClass) {
  ++records_;
  ++classCounts_[static_cast<std::size_t>(signalClass)];
  // Without service the modem is booked into no cell: the empty texts are none.
  const bool noCell = signalClass == SignalClass::NoService && record.plmn.empty() &&
                      record.lac.empty() && record.cid.empty();
  if (record.columns == 8 && !noCell) cells_.Add(record.plmn, record.lac, record.cid);
  if (record.startsRun) {
    ++runs_;
    CloseWeakStretch();
    previous_.reset();
  }
  // A record without a time counts in the shares and cells above only, one
  // without a place in the time span as well: distances and dead spots are
  // measured between the records around them.
  if (!record.time) return;
  if (!first_ || record.seconds < firstSeconds_) {
    first_ = record.time;
    firstSeconds_ = record.seconds;
  }
  if (!last_ || record.seconds > lastSeconds_) {
    last_ = record.time;
    lastSeconds_ = record.seconds;
  }
  if (!record.hasPosition) return;

  double step = 0;
  if (previous_) {
    step = HaversineMetres(previous_->latitude, previous_->longitude, record.latitude,
                           record.longitude);
    metres_ += step;
    const std::int64_t seconds = record.seconds - previous_->seconds;
    if (seconds > options_.gapSeconds && step > options_.gapMetres) {
      CloseWeakStretch();
      AddDeadSpot({DeadSpot::Kind::Gap, *previous_->time, *record.time, seconds, step, 0, 0});
    }
  }
  // A weak stretch ends where the signal is back: its length reaches to the
  // first record that is no longer below the boundary.
  if (weak_) {
    weak_->end = *record.time;
    weak_->seconds = record.seconds - weakStartSeconds_;
    weak_->metres += step;
  }
  if (IsDeadClass(signalClass)) {
    if (!weak_) {
      weak_ = DeadSpot{DeadSpot::Kind::Weak, *record.time, *record.time, 0, 0, 0, 0};
      weakStartSeconds_ = record.seconds;
    }
    ++(signalClass == SignalClass::Dead ? weak_->records : weak_->noService);
  } else {
    CloseWeakStretch();
  }
  previous_ = record;
}

void Summary::Finish() {
  CloseWeakStretch();
  previous_.reset();
}

void Summary::Print(std::ostream& out) const {
  out << "Records read:    " << records_ << " (" << files_ << (files_ == 1 ? " file, " : " files, ")
      << runs_ << (runs_ == 1 ? " run)" : " runs)") << '\n';
  out << "Lines skipped:   " << skipped_ << '\n';
  out << "Network:         ";
  const std::vector<LogHeader> networks = networks_.empty() ? std::vector{header_} : networks_;
  for (std::size_t i = 0; i < networks.size(); ++i) {
    out << (i > 0 ? ", " : "") << NetworkTypeText(networks[i].network);
    if (!networks[i].networkName.empty()) out << " (" << SafeText(networks[i].networkName) << ')';
  }
  out << '\n';
  if (first_) {
    out << "Time span (UTC): " << IsoText(*first_) << " to " << IsoText(*last_) << " ("
        << DurationText(SpanSeconds()) << ")\n";
  } else {
    out << "Time span (UTC): none\n";
  }
  out << "Distance:        " << Kilometres(metres_) << '\n';

  // Runs of several networks were each classed by their own boundaries:
  // every set is named, and each class's ranges are given side by side, in
  // the same order, parted by " | ".
  // Records classed by their radio lines were classed per technology; the
  // boundaries are listed with the radio figures below.
  const bool byRadio = radio_ && radio_->counts.joined > 0;
  const std::vector<Thresholds> sets =
      byRadio ? std::vector<Thresholds>{}
              : (thresholdsUsed_.empty() ? std::vector{options_.thresholds} : thresholdsUsed_);
  std::string sources, lowestText;
  std::array<std::string, kAllClasses.size()> ranges;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const auto& t = sets[i].lowest;
    const std::string_view bar = i > 0 ? " | " : "";
    sources += std::string(bar) + sets[i].source;
    lowestText += std::string(bar) + std::to_string(t[3]);
    const std::string own[] = {Format(">= %d", t[0]), Format("%d to %d", t[1], t[0] - 1),
                               Format("%d to %d", t[2], t[1] - 1),
                               Format("%d to %d", t[3], t[2] - 1), Format("< %d", t[3])};
    for (std::size_t c = 0; c < std::size(own); ++c) ranges[c] += std::string(bar) + own[c];
  }
  ranges[static_cast<std::size_t>(SignalClass::NoService)] = "0 dBm or none";
  ranges[static_cast<std::size_t>(SignalClass::Unknown)] = "no signal value";
  if (byRadio) {
    out << "Signal classes (each record by its technology's "
        << (radio_->metric ? MetricLabel(*radio_->metric) : std::string_view("main level"))
        << ", boundaries below):\n";
  } else {
    out << "Signal classes (dBm, " << sources << "):\n";
  }
  std::size_t rangeWidth = 16;
  for (const std::string& range : ranges) rangeWidth = std::max(rangeWidth, range.size());
  for (SignalClass c : kAllClasses) {
    const std::size_t count = ClassCount(c);
    // The classes that a log may well not have are named only when it has.
    if ((c == SignalClass::Unknown || c == SignalClass::NoService) && count == 0) continue;
    const double share = records_ == 0 ? 0.0 : 100.0 * static_cast<double>(count) / records_;
    out << Format("  %-10s %-*s %8zu  %5.1f %%\n", std::string(ClassLabel(c)).c_str(),
                  static_cast<int>(rangeWidth), ranges[static_cast<std::size_t>(c)].c_str(), count,
                  share);
  }

  const bool noService = ClassCount(SignalClass::NoService) > 0;
  const std::string below = byRadio ? std::string("below poor") : "below " + lowestText + " dBm";
  out << Format("Dead spots (%s%s, or more than %lld s and %.0f m without a record): %zu\n",
                below.c_str(), noService ? " or no service" : "",
                static_cast<long long>(options_.gapSeconds), options_.gapMetres, deadSpotCount_);
  for (const DeadSpot& spot : DeadSpots()) {
    std::string what = "no record";
    if (spot.kind == DeadSpot::Kind::Weak) {
      what = spot.records > 0 ? Format("%zu weak records", spot.records) : "";
      if (spot.noService > 0) {
        what += Format("%s%zu without service", what.empty() ? "" : ", ", spot.noService);
      }
    }
    out << "  " << IsoText(spot.start) << " to " << IsoText(spot.end) << "  "
        << DurationText(spot.seconds) << ", " << Kilometres(spot.metres) << ", " << what << '\n';
  }
  if (deadSpotCount_ > deadSpots_.size()) {
    out << "  ... and " << deadSpotCount_ - deadSpots_.size() << " more, none longer\n";
  }

  if (radio_) PrintRadio(out);

  if (cells_.Records() == 0) return;
  // Past the cells that can be kept, the figures are bounds and estimates,
  // and the summary says so. A cell is listed then only when it is sure to
  // have more records than any cell left out; the last line says how many
  // the busiest of the others may have, so that a log without a busy cell
  // reads as such.
  const bool exact = cells_.Exact();
  const std::size_t distinct = cells_.Distinct();
  out << "Records per cell (PLMN/LAC/CID): " << (exact ? "" : "about ") << distinct;
  if (!exact) out << " (more than " << cells_.Capacity() << ": the counts are estimates)";
  out << '\n';
  const std::size_t floor = cells_.MostOfOneNotKept();
  std::size_t listed = 0, listedAtLeast = 0, mostOfTheRest = floor;
  for (const CellCounts::Entry& entry : cells_.Top(kCellsShown + 1)) {
    const std::size_t atLeast = entry.records - entry.excess;
    if (listed == kCellsShown || (!exact && atLeast <= floor)) {
      mostOfTheRest = std::max(mostOfTheRest, entry.records);
      continue;
    }
    const auto& [plmn, lac, cid] = entry.cell;
    out << "  " << SafeText(plmn) << '/' << SafeText(lac) << '/' << SafeText(cid) << "  ";
    if (entry.excess > 0) out << atLeast << " to ";
    out << entry.records << '\n';
    ++listed;
    listedAtLeast += atLeast;
  }
  const std::size_t rest = cells_.Records() - listedAtLeast;
  if (exact && distinct > listed) {
    out << "  ... and " << distinct - listed << " more with " << rest
        << (rest == 1 ? " record\n" : " records\n");
  } else if (!exact && listed > 0) {
    out << "  ... and about " << (distinct > listed ? distinct - listed : 0)
        << " more with at most " << rest << " records, none with more than " << mostOfTheRest
        << '\n';
  } else if (!exact) {
    out << "  none with more than " << mostOfTheRest << " records\n";
  }
}

}  // namespace ostrel::map

namespace ostrel::map {

void Summary::PrintRadio(std::ostream& out) const {
  const RadioSummary& radio = *radio_;
  const JoinCounts& counts = radio.counts;
  if (radio.radioLogs > 0 || radio.cellLogs > 0) {
    out << "Radio logs:      " << radio.radioLogs << " (" << radio.radioLines
        << (radio.radioLines == 1 ? " line)" : " lines)");
    if (radio.cellLogs > 0) out << ", cell logs: " << radio.cellLogs << " (not used yet)";
    out << '\n';
    for (const std::string& offset : radio.offsets) {
      out << "Clock offset:    " << SafeText(offset) << '\n';
    }
    out << "Joined:          " << counts.joined << " of " << records_ << " records\n";
    out << "Not trusted:     " << counts.stalled << " stalled, " << counts.stale << " stale, "
        << counts.outOfRange << " out of range (classed unknown)\n";
    if (radio.metric && counts.fallback > 0) {
      out << "Main level:      " << counts.fallback
          << " records by their technology's main level (no " << MetricLabel(*radio.metric)
          << " boundaries there)\n";
    }
  }
  out << "Per technology:  records";
  for (SignalClass c : kAllClasses) out << ' ' << ClassName(c);
  out << '\n';
  for (std::size_t row = 0; row < RadioSummary::kRows; ++row) {
    const auto technology = row < radiolog::kAllTechnologies.size()
                                ? std::optional(radiolog::kAllTechnologies[row])
                                : std::nullopt;
    const std::size_t records = radio.Records(technology);
    if (records == 0) continue;
    out << Format("  %-13s %8zu",
                  technology ? std::string(radiolog::TechnologyText(*technology)).c_str() : "none",
                  records);
    for (std::size_t count : radio.classes[row]) out << ' ' << count;
    out << '\n';
  }
  if (!radio.thresholdsUsed.empty()) {
    out << "Thresholds used (lowest excellent, good, fair, poor):\n";
    for (const Thresholds& t : radio.thresholdsUsed) {
      out << "  " << t.source << ": " << t.lowest[0] << ", " << t.lowest[1] << ", " << t.lowest[2]
          << ", " << t.lowest[3] << '\n';
    }
  }
}

}  // namespace ostrel::map
