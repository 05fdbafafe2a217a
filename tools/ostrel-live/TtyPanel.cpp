#include "TtyPanel.h"

#include <cstdio>

namespace ostrel::live {
namespace {

std::string Age(const std::optional<double>& seconds) {
  if (!seconds) return "none yet";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f s ago", *seconds);
  return text;
}

std::string Signal(const LiveStatus& s) {
  if (!s.last) return "-";
  if (s.last->signalClass == map::SignalClass::Unknown) return "no radio values";
  std::string text = s.last->signalDbm ? std::to_string(*s.last->signalDbm) + " dBm" : "none";
  return text + "  " + std::string(map::ClassLabel(s.last->signalClass));
}

std::string Speed(const LiveStatus& s) {
  if (!s.speedKmh) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f km/h", *s.speedKmh);
  return text;
}

std::string Alarms(const LiveStatus& s, std::string_view separator) {
  std::string text;
  const auto add = [&](const std::string& alarm) {
    if (!text.empty()) text += separator;
    text += alarm;
  };
  if (!s.logExists) add("STALE: the log is not there");
  if (s.logExists && s.notWriting) add("STALE: Ostrel is not writing");
  if (s.noFix) add("STALE: no fix");
  if (s.radioFrozen) add("STALE: radio values frozen while moving");
  if (s.inDeadSpot) add("DEAD SPOT");
  return text;
}

}  // namespace

std::string PanelText(const LiveStatus& s, const map::Thresholds& thresholds) {
  std::string text;
  text += "Signal      " + Signal(s) + "\n";
  if (s.last) {
    text += "Class range " + map::ClassRangeText(thresholds, s.last->signalClass) + "\n";
  }
  text += "Technology  " + (s.technology.empty() ? std::string("-") : s.technology) +
          (s.networkName.empty() ? "" : "  " + s.networkName) + "\n";
  text += "Cell        " + (s.cell.empty() ? std::string("-") : s.cell) + "  (PLMN/LAC/CID)\n";
  text += "Last fix    " + Age(s.secondsSinceRecord) + "\n";
  text += "Last radio  " + Age(s.secondsSinceRadio) + "\n";
  text += "Speed       " + Speed(s) + "\n";
  text += "Records     " + std::to_string(s.records) + ", cell changes " +
          std::to_string(s.cellChanges) + ", dead spots " + std::to_string(s.deadSpots) + "\n";
  const std::string alarms = Alarms(s, "\n");
  text += alarms.empty() ? std::string("OK\n") : alarms + "\n";
  return text;
}

std::string PanelLine(const LiveStatus& s) {
  std::string line = "records " + std::to_string(s.records) + "; " + Signal(s) + "; cell " +
                     (s.cell.empty() ? std::string("-") : s.cell) + "; speed " + Speed(s);
  const std::string alarms = Alarms(s, "; ");
  if (!alarms.empty()) line += "; " + alarms;
  return line;
}

}  // namespace ostrel::live
