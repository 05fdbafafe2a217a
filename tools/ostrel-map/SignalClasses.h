#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "LogRecord.h"

namespace ostrel::map {

// The classes a record's signal falls into, best first. `Dead` is below the
// lowest boundary; `Unknown` is a record without a signal (a GPS-only log).
enum class SignalClass { Excellent, Good, Fair, Poor, Dead, Unknown };
inline constexpr std::array<SignalClass, 6> kAllClasses{
    SignalClass::Excellent, SignalClass::Good, SignalClass::Fair,
    SignalClass::Poor,      SignalClass::Dead, SignalClass::Unknown};

std::string_view ClassName(SignalClass signalClass);
// "#rrggbb", the same colour in every format (KML turns it round).
std::string_view ClassColour(SignalClass signalClass);

// The lower boundaries, in dBm, of excellent, good, fair and poor: a signal
// at or above `lowest[0]` is excellent, ..., below `lowest[3]` dead.
struct Thresholds {
  std::array<int, 4> lowest{};
  std::string source;  // where the figures come from, for the summary

  SignalClass Classify(std::optional<int> signalDbm) const;
};

// Defaults for the network type of the log's header line:
// - GPRS (GSM's received signal strength): -89, -97, -103, -107 dBm, the
//   boundaries of the signal bars that Android draws for GSM (its level
//   "great" from 12 ASU, "good" from 8, "moderate" from 5; below 3 ASU, -107
//   dBm, it shows no bar).
// - UMTS (WCDMA's received signal code power): -85, -95, -105, -115 dBm,
//   Android's default WCDMA RSCP thresholds for the same four levels.
// - Unknown (no header line): the GPRS figures, the stricter of the two.
// - GPS only: the GPRS figures; no record has a signal to classify.
Thresholds DefaultThresholds(NetworkType network);

// "--thresholds" text: four whole dBm values from best to worst, strictly
// falling, separated by commas ("-70,-85,-100,-110"), each a value the log's
// signed 16-bit signal column can hold. On a fault `why` is one line for
// people.
std::optional<Thresholds> ParseThresholds(std::string_view text, std::string& why);

std::string_view NetworkTypeText(NetworkType network);

}  // namespace ostrel::map
