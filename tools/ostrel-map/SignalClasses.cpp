#include "SignalClasses.h"

#include <charconv>
#include <string>

namespace ostrel::map {

std::string_view ClassName(SignalClass signalClass) {
  switch (signalClass) {
    case SignalClass::Excellent:
      return "excellent";
    case SignalClass::Good:
      return "good";
    case SignalClass::Fair:
      return "fair";
    case SignalClass::Poor:
      return "poor";
    case SignalClass::Dead:
      return "dead";
    case SignalClass::NoService:
      return "no_service";
    case SignalClass::Unknown:
      break;
  }
  return "unknown";
}

std::string_view ClassLabel(SignalClass signalClass) {
  return signalClass == SignalClass::NoService ? "no service" : ClassName(signalClass);
}

std::string_view ClassColour(SignalClass signalClass) {
  // A green-to-red scale that stays apart for the common colour blindnesses
  // (ColorBrewer's RdYlGn ends), grey for no service, and a blue outside the
  // scale for a position without any radio value.
  switch (signalClass) {
    case SignalClass::Excellent:
      return "#1a9850";
    case SignalClass::Good:
      return "#91cf60";
    case SignalClass::Fair:
      return "#fee08b";
    case SignalClass::Poor:
      return "#fc8d59";
    case SignalClass::Dead:
      return "#d73027";
    case SignalClass::NoService:
      return "#808080";
    case SignalClass::Unknown:
      break;
  }
  return "#4575b4";
}

SignalClass Thresholds::Classify(std::optional<int> signalDbm) const {
  if (!signalDbm) return SignalClass::Unknown;
  if (*signalDbm == 0) return SignalClass::NoService;
  if (*signalDbm >= lowest[0]) return SignalClass::Excellent;
  if (*signalDbm >= lowest[1]) return SignalClass::Good;
  if (*signalDbm >= lowest[2]) return SignalClass::Fair;
  if (*signalDbm >= lowest[3]) return SignalClass::Poor;
  return SignalClass::Dead;
}

SignalClass Thresholds::Classify(const LogRecord& record) const {
  if (!record.signalDbm && record.columns >= 5) return SignalClass::NoService;
  return Classify(record.signalDbm);
}

std::string ClassRangeText(const Thresholds& thresholds, SignalClass signalClass) {
  const auto& l = thresholds.lowest;
  switch (signalClass) {
    case SignalClass::Excellent:
      return std::to_string(l[0]) + " dBm and above";
    case SignalClass::Good:
      return std::to_string(l[1]) + " to " + std::to_string(l[0] - 1) + " dBm";
    case SignalClass::Fair:
      return std::to_string(l[2]) + " to " + std::to_string(l[1] - 1) + " dBm";
    case SignalClass::Poor:
      return std::to_string(l[3]) + " to " + std::to_string(l[2] - 1) + " dBm";
    case SignalClass::Dead:
      return "below " + std::to_string(l[3]) + " dBm";
    case SignalClass::NoService:
      return "0 dBm or none";
    case SignalClass::Unknown:
      break;
  }
  return "no signal value";
}

Thresholds DefaultThresholds(NetworkType network) {
  if (network == NetworkType::Umts) {
    return {{-85, -95, -105, -115}, "UMTS defaults (Android's WCDMA signal levels)"};
  }
  if (network == NetworkType::Gprs) {
    return {{-89, -97, -103, -107}, "GPRS defaults (Android's GSM signal levels)"};
  }
  return {{-89, -97, -103, -107}, "GPRS defaults (Android's GSM signal levels), no network named"};
}

std::optional<Thresholds> ParseThresholds(std::string_view text, std::string& why) {
  why = "--thresholds needs four whole dBm values, strictly falling, like -70,-85,-100,-110";
  Thresholds result;
  result.source = "--thresholds";
  const char* at = text.data();
  const char* end = text.data() + text.size();
  bool outOfRange = false;
  for (std::size_t i = 0; i < result.lowest.size(); ++i) {
    if (i > 0) {
      if (at == end || *at != ',') return std::nullopt;
      ++at;
    }
    // Read wider than the result, so that a value far out of range is told
    // as such rather than as no number at all.
    long long value = 0;
    const auto [next, error] = std::from_chars(at, end, value);
    if (next == at || (error != std::errc{} && error != std::errc::result_out_of_range)) {
      return std::nullopt;
    }
    if (error != std::errc{} || value < -32768 || value > 32767) {
      outOfRange = true;
    } else {
      result.lowest[i] = static_cast<int>(value);
    }
    at = next;
  }
  if (at != end) return std::nullopt;
  if (outOfRange) {
    why = "--thresholds values must lie between -32768 and 32767 dBm";
    return std::nullopt;
  }
  for (std::size_t i = 1; i < result.lowest.size(); ++i) {
    if (result.lowest[i] >= result.lowest[i - 1]) return std::nullopt;
  }
  why.clear();
  return result;
}

std::string_view NetworkTypeText(NetworkType network) {
  switch (network) {
    case NetworkType::GpsOnly:
      return "GPS only";
    case NetworkType::Gprs:
      return "GPRS";
    case NetworkType::Umts:
      return "UMTS";
    case NetworkType::Unknown:
      break;
  }
  return "unknown";
}

}  // namespace ostrel::map
