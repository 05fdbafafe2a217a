#include "Summary.h"

#include "SafeText.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace ostrel::map {
namespace {

constexpr double kEarthRadiusMetres = 6371008.8;  // the mean radius (IUGG)
constexpr std::size_t kDeadSpotsShown = 50;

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

}  // namespace

double HaversineMetres(double latitude1, double longitude1, double latitude2, double longitude2) {
  const double dLat = Radians(latitude2 - latitude1);
  const double dLon = Radians(longitude2 - longitude1);
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(Radians(latitude1)) * std::cos(Radians(latitude2)) *
                       std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

Summary::Summary(SummaryOptions options) : options_(std::move(options)) {}

void Summary::CloseWeakStretch() {
  if (weak_) deadSpots_.push_back(*weak_);
  weak_.reset();
}

void Summary::Add(const LogRecord& record, SignalClass signalClass) {
  ++records_;
  ++classCounts_[static_cast<std::size_t>(signalClass)];
  if (!first_ || record.seconds < firstSeconds_) {
    first_ = record.time;
    firstSeconds_ = record.seconds;
  }
  if (!last_ || record.seconds > lastSeconds_) {
    last_ = record.time;
    lastSeconds_ = record.seconds;
  }
  if (record.columns == 8) ++cells_[{record.plmn, record.lac, record.cid}];

  if (record.startsRun) {
    ++runs_;
    CloseWeakStretch();
    previous_.reset();
  }
  double step = 0;
  if (previous_) {
    step = HaversineMetres(previous_->latitude, previous_->longitude, record.latitude,
                           record.longitude);
    metres_ += step;
    const std::int64_t seconds = record.seconds - previous_->seconds;
    if (seconds > options_.gapSeconds && step > options_.gapMetres) {
      CloseWeakStretch();
      deadSpots_.push_back({DeadSpot::Kind::Gap, previous_->time, record.time, seconds, step, 0});
    }
  }
  // A weak stretch ends where the signal is back: its length reaches to the
  // first record that is no longer below the boundary.
  if (weak_) {
    weak_->end = record.time;
    weak_->seconds = record.seconds - weakStartSeconds_;
    weak_->metres += step;
  }
  if (signalClass == SignalClass::Dead) {
    if (!weak_) {
      weak_ = DeadSpot{DeadSpot::Kind::Weak, record.time, record.time, 0, 0, 0};
      weakStartSeconds_ = record.seconds;
    }
    ++weak_->records;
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
  out << "Network:         " << NetworkTypeText(header_.network);
  if (!header_.networkName.empty()) out << " (" << SafeText(header_.networkName) << ')';
  out << '\n';
  if (first_) {
    out << "Time span (UTC): " << IsoText(*first_) << " to " << IsoText(*last_) << " ("
        << DurationText(SpanSeconds()) << ")\n";
  } else {
    out << "Time span (UTC): none\n";
  }
  out << "Distance:        " << Kilometres(metres_) << '\n';

  const auto& t = options_.thresholds.lowest;
  out << Format("Signal classes (dBm, %s):\n", options_.thresholds.source.c_str());
  const std::string ranges[] = {
      Format(">= %d", t[0]),
      Format("%d to %d", t[1], t[0] - 1),
      Format("%d to %d", t[2], t[1] - 1),
      Format("%d to %d", t[3], t[2] - 1),
      Format("< %d", t[3]),
      "no signal value",
  };
  for (SignalClass c : kAllClasses) {
    const std::size_t count = ClassCount(c);
    if (c == SignalClass::Unknown && count == 0) continue;
    const double share = records_ == 0 ? 0.0 : 100.0 * static_cast<double>(count) / records_;
    out << Format("  %-10s %-16s %8zu  %5.1f %%\n", std::string(ClassName(c)).c_str(),
                  ranges[static_cast<std::size_t>(c)].c_str(), count, share);
  }

  out << Format("Dead spots (below %d dBm, or more than %lld s and %.0f m without a record): %zu\n",
                t[3], static_cast<long long>(options_.gapSeconds), options_.gapMetres,
                deadSpots_.size());
  for (std::size_t i = 0; i < deadSpots_.size() && i < kDeadSpotsShown; ++i) {
    const DeadSpot& spot = deadSpots_[i];
    out << "  " << IsoText(spot.start) << " to " << IsoText(spot.end) << "  "
        << DurationText(spot.seconds) << ", " << Kilometres(spot.metres) << ", "
        << (spot.kind == DeadSpot::Kind::Gap ? std::string("no record")
                                             : Format("%zu weak records", spot.records))
        << '\n';
  }
  if (deadSpots_.size() > kDeadSpotsShown) {
    out << "  ... and " << deadSpots_.size() - kDeadSpotsShown << " more\n";
  }

  if (!cells_.empty()) {
    out << "Records per cell (PLMN/LAC/CID): " << cells_.size() << '\n';
    for (const auto& [cell, count] : cells_) {
      out << "  " << SafeText(std::get<0>(cell)) << '/' << SafeText(std::get<1>(cell)) << '/'
          << SafeText(std::get<2>(cell)) << "  " << count << '\n';
    }
  }
}

}  // namespace ostrel::map
