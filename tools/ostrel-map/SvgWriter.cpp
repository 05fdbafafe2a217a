#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "MapWriter.h"

namespace ostrel::map {
namespace {

// The plot's frame, in SVG units.
constexpr double kWidth = 1000, kHeight = 420;
constexpr double kLeft = 70, kRight = 20, kTop = 40, kBottom = 50;
// Above this many points the dots are left out; the line alone is drawn.
constexpr std::size_t kMaxDots = 5000;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Signal strength over time: the class bands behind, one line per stretch
// with a signal, broken where a run ends or where the records are further
// apart than the gap limit, and a dot per record in its class's colour. It
// has to know the whole span before it can draw, so it keeps a small entry
// per record (never the texts). Every text in it is the program's own, so it
// is written without an XML library.
class SvgWriter final : public MapWriter {
 public:
  SvgWriter(std::ostream& out, const Thresholds& thresholds, std::int64_t gapSeconds)
      : out_(out), thresholds_(thresholds), gapSeconds_(gapSeconds) {}

  void Write(const MapPoint& point) override {
    // The time axis has no place for a record without a time.
    if (!point.record.time) return;
    points_.push_back({point.record.seconds, point.record.signalDbm.value_or(kNoSignal), point.run,
                       point.signalClass});
  }

  void Finish(const Summary& summary) override {
    const auto& t = thresholds_.lowest;
    // The dBm scale: the class bands and every value, with some room.
    int low = t[3] - 15, high = t[0] + 15;
    std::int64_t first = 0, last = 1;
    bool any = false;
    for (const Point& p : points_) {
      if (p.dbm == kNoSignal) continue;
      low = std::min(low, p.dbm - 5);
      high = std::max(high, p.dbm + 5);
      first = any ? std::min(first, p.seconds) : p.seconds;
      last = any ? std::max(last, p.seconds) : p.seconds;
      any = true;
    }
    if (last <= first) last = first + 1;
    const double plotWidth = kWidth - kLeft - kRight, plotHeight = kHeight - kTop - kBottom;
    const auto x = [&](std::int64_t s) {
      return kLeft + plotWidth * static_cast<double>(s - first) / static_cast<double>(last - first);
    };
    const auto y = [&](int dbm) {
      return kTop + plotHeight * static_cast<double>(high - dbm) / (high - low);
    };

    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
         << kHeight << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight
         << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
         << "<title>Signal strength along the drive</title>\n"
         << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    // The bands, best class at the top.
    const int bounds[] = {high, t[0], t[1], t[2], t[3], low};
    for (std::size_t i = 0; i < 5; ++i) {
      const double top = y(bounds[i]), bottom = y(bounds[i + 1]);
      out_ << "<rect class=\"band " << ClassName(kAllClasses[i]) << "\" x=\"" << kLeft << "\" y=\""
           << Number(top) << "\" width=\"" << plotWidth << "\" height=\"" << Number(bottom - top)
           << "\" fill=\"" << ClassColour(kAllClasses[i]) << "\" fill-opacity=\"0.25\"/>\n"
           << "<text x=\"" << kLeft + 6 << "\" y=\"" << Number(top + 14) << "\" fill=\"#333\">"
           << ClassName(kAllClasses[i]) << "</text>\n";
      if (i < 4) {
        out_ << "<text x=\"" << kLeft - 6 << "\" y=\"" << Number(bottom + 4)
             << "\" text-anchor=\"end\">" << bounds[i + 1] << "</text>\n";
      }
    }
    out_ << "<text x=\"16\" y=\"" << Number(kTop + plotHeight / 2)
         << "\" transform=\"rotate(-90 16 " << Number(kTop + plotHeight / 2)
         << ")\" text-anchor=\"middle\">signal (dBm)</text>\n";
    if (summary.First()) {
      out_ << "<text x=\"" << kLeft << "\" y=\"" << kHeight - 18 << "\">"
           << IsoText(*summary.First()) << "</text>\n<text x=\"" << kWidth - kRight << "\" y=\""
           << kHeight - 18 << "\" text-anchor=\"end\">" << IsoText(*summary.Last())
           << "</text>\n<text x=\"" << kLeft + plotWidth / 2 << "\" y=\"" << kHeight - 18
           << "\" text-anchor=\"middle\">time (UTC)</text>\n";
    }
    if (!any) {
      out_ << "<text x=\"" << kLeft + plotWidth / 2 << "\" y=\"" << kTop + plotHeight / 2
           << "\" text-anchor=\"middle\">no signal values in the logs</text>\n";
    }

    // The line, broken at gaps.
    const Point* previous = nullptr;
    bool open = false;
    for (const Point& p : points_) {
      const bool joins = previous != nullptr && p.dbm != kNoSignal && previous->dbm != kNoSignal &&
                         p.run == previous->run && p.seconds - previous->seconds <= gapSeconds_;
      if (open && !joins) {
        out_ << "\"/>\n";
        open = false;
      }
      if (p.dbm != kNoSignal) {
        if (!open) {
          out_ << "<polyline class=\"signal\" fill=\"none\" stroke=\"#333\" stroke-width=\"1.2\" "
                  "points=\"";
          open = true;
        } else {
          out_ << ' ';
        }
        out_ << Number(x(p.seconds)) << ',' << Number(y(p.dbm));
      }
      previous = &p;
    }
    if (open) out_ << "\"/>\n";
    if (points_.size() <= kMaxDots) {
      for (const Point& p : points_) {
        if (p.dbm == kNoSignal) continue;
        out_ << "<circle cx=\"" << Number(x(p.seconds)) << "\" cy=\"" << Number(y(p.dbm))
             << "\" r=\"3\" fill=\"" << ClassColour(p.signalClass) << "\"/>\n";
      }
    }
    out_ << "</svg>\n";
    out_.flush();
  }

 private:
  static constexpr int kNoSignal = -100000;
  struct Point {
    std::int64_t seconds;
    int dbm;
    int run;
    SignalClass signalClass;
  };

  std::ostream& out_;
  Thresholds thresholds_;
  std::int64_t gapSeconds_;
  std::vector<Point> points_;
};

}  // namespace

std::unique_ptr<MapWriter> MakeSvgWriter(std::ostream& out, const Thresholds& thresholds,
                                         std::int64_t gapSeconds) {
  return std::make_unique<SvgWriter>(out, thresholds, gapSeconds);
}

}  // namespace ostrel::map
