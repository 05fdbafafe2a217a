#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BaseName.h"
#include "MapWriter.h"
#include "XmlWriter.h"

namespace ostrel::map {
namespace {

// The drawing, in SVG units: a heading with the legend, then a panel per run.
constexpr double kWidth = 1000;
constexpr double kHeadHeight = 78;
constexpr double kLeft = 70, kRight = 40;
constexpr double kPanelTitle = 30, kPlotHeight = 220, kPanelAxis = 46;
// Below the bands, the strip where records without service are drawn.
constexpr double kNoServiceStrip = 16;
constexpr double kPanelHeight = kPanelTitle + kPlotHeight + kNoServiceStrip + kPanelAxis;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
// Past this many runs the plot would be longer than anyone scrolls; the rest
// are counted at its foot.
constexpr std::size_t kMaxPanels = 30;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A value as a stream prints a double by default (six significant digits,
// no trailing zeros): the layout's constants, "1000", "930", "465".
std::string Plain(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// "2024-05-17" and "08:03:20" of a time in seconds since 1970.
std::string DateOf(std::int64_t seconds) {
  // Days to civil date (Howard Hinnant's algorithm).
  const std::int64_t z = (seconds >= 0 ? seconds : seconds - 86399) / 86400 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return text;
}

std::string ClockOf(std::int64_t seconds, bool withSeconds) {
  const std::int64_t s = ((seconds % 86400) + 86400) % 86400;
  char text[16];
  if (withSeconds) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60));
  }
  return text;
}

// A step for the time axis that gives at most eight ticks, on round clock
// values.
std::int64_t TimeStep(std::int64_t span) {
  static constexpr std::int64_t kSteps[] = {1,     2,     5,     10,    15,     30,    60,
                                            120,   300,   600,   900,   1800,   3600,  7200,
                                            10800, 21600, 43200, 86400, 172800, 604800};
  for (std::int64_t step : kSteps) {
    if (span / step <= 8) return step;
  }
  return (span / 8 / 604800 + 1) * 604800;
}

// Signal strength over time: for each run a panel with the class bands
// behind, its own time axis and the shared dBm axis, one line per stretch
// with a signal, broken where records are further apart than the gap limit
// (a dashed line bridges the break) or have no service (a grey dot in the
// strip at the panel's foot), and a dot per record in its class's colour.
// It has to know each run's span before it can draw, so it keeps eight bytes
// per record (never the texts). A long run is thinned per pixel column: the
// first, lowest, highest and last value of each column, so that no dip
// vanishes and the line looks as it would with every record.
class SvgWriter final : public MapWriter {
 public:
  SvgWriter(std::ostream& out, const Thresholds& thresholds, std::int64_t gapSeconds)
      : out_(out), thresholds_(thresholds), gapSeconds_(gapSeconds) {}

  void BeginFile(std::string_view file) override { files_.emplace_back(BaseName(file)); }

  void Write(const MapPoint& point) override {
    // The time axis has no place for a record without a time.
    if (!point.record.time) return;
    if (runs_.empty() || runs_.back().number != point.run) {
      runs_.push_back({points_.size(), point.run, files_.empty() ? 0 : files_.size() - 1});
    }
    const bool value =
        point.signalClass != SignalClass::Unknown && point.signalClass != SignalClass::NoService;
    points_.push_back({static_cast<std::uint32_t>(point.record.seconds),
                       static_cast<std::int16_t>(point.record.signalDbm.value_or(0)),
                       static_cast<std::uint8_t>(point.signalClass), value});
  }

  void Finish(const Summary&) override {
    const auto& t = thresholds_.lowest;
    // The dBm scale, the same in every panel: the class bands and every
    // value, with some room.
    low_ = t[3] - 15;
    high_ = t[0] + 15;
    bool any = false;
    for (const Point& p : points_) {
      if (!p.value) continue;
      low_ = std::min(low_, p.dbm - 5);
      high_ = std::max(high_, p.dbm + 5);
      any = true;
    }
    const std::size_t panels = std::min(runs_.size(), kMaxPanels);
    const double height = kHeadHeight +
                          static_cast<double>(std::max<std::size_t>(panels, 1)) * kPanelHeight +
                          (runs_.size() > panels ? 24 : 0);
    XmlWriter xml(out_);
    xml.Start("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                      {"width", Plain(kWidth)},
                      {"height", Plain(height)},
                      {"viewBox", "0 0 " + Plain(kWidth) + ' ' + Plain(height)},
                      {"font-family", "sans-serif"},
                      {"font-size", "12"}});
    xml.Line();
    xml.Element("title", "Signal strength along the drive");
    xml.Line();
    xml.Empty("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "#ffffff"}});
    xml.Line();
    xml.Element("text", "Signal strength along the drive",
                {{"class", "title"},
                 {"x", Plain(kWidth / 2)},
                 {"y", "24"},
                 {"text-anchor", "middle"},
                 {"font-size", "17"},
                 {"font-weight", "bold"}});
    xml.Line();
    Legend(xml);
    if (!any) {
      xml.Element("text", "no signal values in the logs",
                  {{"x", Plain(kWidth / 2)},
                   {"y", Plain(kHeadHeight + kPanelHeight / 2)},
                   {"text-anchor", "middle"}});
      xml.Line();
    }
    for (std::size_t r = 0; r < panels; ++r) {
      const std::size_t end = r + 1 < runs_.size() ? runs_[r + 1].first : points_.size();
      Panel(xml, runs_[r], end, kHeadHeight + static_cast<double>(r) * kPanelHeight);
    }
    if (runs_.size() > panels) {
      xml.Element("text",
                  "... and " + std::to_string(runs_.size() - panels) +
                      " more runs, not drawn (the map and the CSV file have them)",
                  {{"x", Plain(kLeft)}, {"y", Plain(height - 8)}});
      xml.Line();
    }
    xml.End();  // svg
    xml.Finish();
  }

 private:
  struct Point {
    std::uint32_t seconds;
    std::int16_t dbm;
    std::uint8_t signalClass;
    bool value;  // a signal to draw on the dBm axis
  };
  struct Run {
    std::size_t first;  // its first point
    int number;
    std::size_t file;
  };

  double Y(int dbm) const {
    return kPlotHeight * static_cast<double>(high_ - dbm) / (high_ - low_);
  }

  void Legend(XmlWriter& xml) {
    const double y = 52;
    double x = kLeft;
    // About 6.6 units a character at this size, and a space before the next.
    const auto text = [&](std::string_view words) {
      xml.Element("text", words, {{"x", Plain(x)}, {"y", Plain(y + 4)}});
      xml.Line();
      x += 6.6 * static_cast<double>(words.size()) + 16;
    };
    xml.Start("g", {{"class", "legend"}});
    xml.Line();
    xml.Empty("line", {{"x1", Plain(x)},
                       {"y1", Plain(y)},
                       {"x2", Plain(x + 24)},
                       {"y2", Plain(y)},
                       {"stroke", "#333"},
                       {"stroke-width", "1.2"}});
    xml.Line();
    x += 30;
    text("signal from record to record");
    xml.Empty("line", {{"x1", Plain(x)},
                       {"y1", Plain(y)},
                       {"x2", Plain(x + 24)},
                       {"y2", Plain(y)},
                       {"stroke", "#999"},
                       {"stroke-width", "1.2"},
                       {"stroke-dasharray", "4 3"}});
    xml.Line();
    x += 30;
    text("more than " + std::to_string(gapSeconds_) + " s without a record");
    for (SignalClass c : kAllClasses) {
      if (c == SignalClass::Unknown) continue;
      xml.Empty("circle", {{"class", "key"},
                           {"cx", Plain(x + 4)},
                           {"cy", Plain(y)},
                           {"r", "4"},
                           {"fill", ClassColour(c)}});
      xml.Line();
      x += 11;
      text(ClassLabel(c));
    }
    xml.End();
    xml.Line();
  }

  void Panel(XmlWriter& xml, const Run& run, std::size_t end, double top) {
    const auto& t = thresholds_.lowest;
    std::int64_t first = points_[run.first].seconds, last = first;
    for (std::size_t i = run.first; i < end; ++i) {
      first = std::min<std::int64_t>(first, points_[i].seconds);
      last = std::max<std::int64_t>(last, points_[i].seconds);
    }
    const std::int64_t span = std::max<std::int64_t>(last - first, 1);
    const auto x = [&](std::int64_t s) {
      return kLeft + kPlotWidth * static_cast<double>(s - first) / static_cast<double>(span);
    };
    const double plotTop = top + kPanelTitle;
    xml.Start("g", {{"class", "panel"}, {"transform", "translate(0 " + Number(plotTop) + ")"}});
    xml.Line();
    const std::string name = run.file < files_.size() ? files_[run.file] : "";
    xml.Element(
        "text",
        "Run " + std::to_string(run.number) + (name.empty() ? "" : ", " + name) + ": " +
            DateOf(first) + ' ' + ClockOf(first, true) + " to " +
            (DateOf(last) == DateOf(first) ? "" : DateOf(last) + " ") + ClockOf(last, true) +
            " UTC, " + std::to_string(end - run.first) +
            (end - run.first == 1 ? " record" : " records"),
        {{"class", "panel-title"}, {"x", Plain(kLeft)}, {"y", "-10"}, {"font-weight", "bold"}});
    xml.Line();

    // The bands, best class at the top, and the strip for no service.
    const int bounds[] = {high_, t[0], t[1], t[2], t[3], low_};
    for (std::size_t i = 0; i < 5; ++i) {
      const double bandTop = Y(bounds[i]), bottom = Y(bounds[i + 1]);
      xml.Empty("rect", {{"class", "band " + std::string(ClassName(kAllClasses[i]))},
                         {"x", Plain(kLeft)},
                         {"y", Number(bandTop)},
                         {"width", Plain(kPlotWidth)},
                         {"height", Number(bottom - bandTop)},
                         {"fill", ClassColour(kAllClasses[i])},
                         {"fill-opacity", "0.25"}});
      xml.Line();
      xml.Element("text", ClassLabel(kAllClasses[i]),
                  {{"x", Plain(kLeft + 6)}, {"y", Number(bandTop + 14)}, {"fill", "#333"}});
      xml.Line();
    }
    xml.Empty("rect", {{"class", "band no_service"},
                       {"x", Plain(kLeft)},
                       {"y", Plain(kPlotHeight)},
                       {"width", Plain(kPlotWidth)},
                       {"height", Plain(kNoServiceStrip)},
                       {"fill", "#808080"},
                       {"fill-opacity", "0.2"}});
    xml.Line();
    xml.Element("text", "none",
                {{"x", Plain(kLeft - 6)},
                 {"y", Plain(kPlotHeight + 12)},
                 {"text-anchor", "end"},
                 {"font-size", "10"}});
    xml.Line();

    // The dBm axis: a tick every 10 dBm (20 on a wide scale).
    const int dbmStep = high_ - low_ > 120 ? 20 : 10;
    xml.Start("g", {{"class", "axis dbm"}});
    xml.Line();
    xml.Empty("line", {{"x1", Plain(kLeft)},
                       {"y1", "0"},
                       {"x2", Plain(kLeft)},
                       {"y2", Plain(kPlotHeight + kNoServiceStrip)},
                       {"stroke", "#333"}});
    xml.Line();
    for (int v = (high_ / dbmStep) * dbmStep; v >= low_; v -= dbmStep) {
      if (v > high_) continue;
      const double y = Y(v);
      xml.Empty("line", {{"x1", Plain(kLeft - 5)},
                         {"y1", Number(y)},
                         {"x2", Plain(kLeft)},
                         {"y2", Number(y)},
                         {"stroke", "#333"}});
      xml.Element("text", std::to_string(v),
                  {{"class", "tick"},
                   {"x", Plain(kLeft - 8)},
                   {"y", Number(y + 4)},
                   {"text-anchor", "end"}});
      xml.Line();
    }
    xml.Element("text", "signal (dBm)",
                {{"x", "16"},
                 {"y", Number(kPlotHeight / 2)},
                 {"transform", "rotate(-90 16 " + Number(kPlotHeight / 2) + ")"},
                 {"text-anchor", "middle"}});
    xml.Line();
    xml.End();
    xml.Line();

    // The time axis: round clock values, seconds shown when the step has them.
    const std::int64_t step = TimeStep(span);
    const double axisY = kPlotHeight + kNoServiceStrip;
    xml.Start("g", {{"class", "axis time"}});
    xml.Line();
    xml.Empty("line", {{"x1", Plain(kLeft)},
                       {"y1", Plain(axisY)},
                       {"x2", Plain(kWidth - kRight)},
                       {"y2", Plain(axisY)},
                       {"stroke", "#333"}});
    xml.Line();
    const bool manyDays = DateOf(first) != DateOf(last);
    for (std::int64_t s = (first + step - 1) / step * step; s <= last; s += step) {
      const double tx = x(s);
      std::string label = ClockOf(s, step < 60);
      if (manyDays && (step >= 86400 || s % 86400 == 0)) label = DateOf(s).substr(5) + ' ' + label;
      xml.Empty("line", {{"x1", Number(tx)},
                         {"y1", Plain(axisY)},
                         {"x2", Number(tx)},
                         {"y2", Plain(axisY + 5)},
                         {"stroke", "#333"}});
      xml.Element("text", label,
                  {{"class", "tick"},
                   {"x", Number(tx)},
                   {"y", Plain(axisY + 18)},
                   {"text-anchor", "middle"}});
      xml.Line();
    }
    xml.Element("text",
                "time (UTC, " + DateOf(first) + (manyDays ? " to " + DateOf(last) : "") + ")",
                {{"x", Plain(kLeft + kPlotWidth / 2)},
                 {"y", Plain(axisY + 36)},
                 {"text-anchor", "middle"}});
    xml.Line();
    xml.End();
    xml.Line();

    Line(xml, run.first, end, x);
    xml.End();
    xml.Line();
  }

  // The line and the dots of one run's records [from, end).
  template <typename X>
  void Line(XmlWriter& xml, std::size_t from, std::size_t end, const X& x) {
    // Every dot while they can be told apart; beyond that, per pixel
    // column the lowest and the highest.
    const bool everyDot = end - from <= static_cast<std::size_t>(kPlotWidth / 3);
    std::vector<std::size_t> dots;
    std::string line;
    std::size_t inLine = 0;
    const auto closeLine = [&] {
      if (inLine > 0) {
        xml.Empty("polyline", {{"class", "signal"},
                               {"fill", "none"},
                               {"stroke", "#333"},
                               {"stroke-width", "1.2"},
                               {"points", line}});
        xml.Line();
      }
      line.clear();
      inLine = 0;
    };
    const auto addPoint = [&](std::size_t i) {
      if (inLine > 0) line += ' ';
      line += Number(x(points_[i].seconds)) + ',' + Number(Y(points_[i].dbm));
      ++inLine;
    };
    // The column being gathered: its first, lowest, highest and last record.
    long column = -1;
    std::size_t cFirst = 0, cLow = 0, cHigh = 0, cLast = 0;
    const auto flushColumn = [&] {
      if (column < 0) return;
      std::size_t order[] = {cFirst, cLow, cHigh, cLast};
      std::sort(std::begin(order), std::end(order));
      std::size_t previous = static_cast<std::size_t>(-1);
      for (std::size_t i : order) {
        if (i != previous) addPoint(i);
        previous = i;
      }
      if (!everyDot) {
        dots.push_back(cLow);
        if (cHigh != cLow) dots.push_back(cHigh);
      }
      column = -1;
    };
    long noServiceColumn = -1;
    const Point* previous = nullptr;
    for (std::size_t i = from; i < end; ++i) {
      const Point& p = points_[i];
      const bool joins = previous != nullptr && previous->value && p.value &&
                         static_cast<std::int64_t>(p.seconds) - previous->seconds <= gapSeconds_;
      if (!joins && previous != nullptr) {
        flushColumn();
        closeLine();
        if (previous->value && p.value) {
          // A gap: the dashed bridge the legend explains.
          xml.Empty("line", {{"class", "gap"},
                             {"x1", Number(x(previous->seconds))},
                             {"y1", Number(Y(previous->dbm))},
                             {"x2", Number(x(p.seconds))},
                             {"y2", Number(Y(p.dbm))},
                             {"stroke", "#999"},
                             {"stroke-width", "1.2"},
                             {"stroke-dasharray", "4 3"}});
          xml.Line();
        }
      }
      previous = &p;
      if (p.signalClass == static_cast<std::uint8_t>(SignalClass::NoService)) {
        const long col = std::lround(x(p.seconds));
        if (everyDot || col != noServiceColumn) {
          xml.Empty("circle", {{"class", "dot"},
                               {"cx", Number(x(p.seconds))},
                               {"cy", Plain(kPlotHeight + kNoServiceStrip / 2)},
                               {"r", "3"},
                               {"fill", ClassColour(SignalClass::NoService)}});
          xml.Line();
        }
        noServiceColumn = col;
        continue;
      }
      if (!p.value) continue;
      if (everyDot) dots.push_back(i);
      const long col = static_cast<long>(x(p.seconds));
      if (col != column) {
        flushColumn();
        column = col;
        cFirst = cLow = cHigh = i;
      }
      if (p.dbm < points_[cLow].dbm) cLow = i;
      if (p.dbm > points_[cHigh].dbm) cHigh = i;
      cLast = i;
    }
    flushColumn();
    closeLine();
    for (std::size_t i : dots) {
      xml.Empty("circle",
                {{"class", "dot"},
                 {"cx", Number(x(points_[i].seconds))},
                 {"cy", Number(Y(points_[i].dbm))},
                 {"r", "3"},
                 {"fill", ClassColour(static_cast<SignalClass>(points_[i].signalClass))}});
      xml.Line();
    }
  }

  std::ostream& out_;
  Thresholds thresholds_;
  std::int64_t gapSeconds_;
  std::vector<std::string> files_;
  std::vector<Run> runs_;
  std::vector<Point> points_;
  int low_ = 0, high_ = 0;
};

}  // namespace

std::unique_ptr<MapWriter> MakeSvgWriter(std::ostream& out, const Thresholds& thresholds,
                                         std::int64_t gapSeconds) {
  return std::make_unique<SvgWriter>(out, thresholds, gapSeconds);
}

}  // namespace ostrel::map
