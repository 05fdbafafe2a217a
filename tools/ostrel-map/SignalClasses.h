#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "LogRecord.h"

namespace ostrel::map {

// The classes a record's signal falls into, best first. `Dead` is below the
// lowest boundary. `NoService` is a record whose signal column holds 0 dBm or
// nothing: MWconn's record holds 0 until the modem has a value (and
// mwconn-mm publishes 0 while there is no modem); a received level is far
// below 0 dBm, so it is never a measurement. `Unknown` is a record without a
// signal column (a GPS-only log).
enum class SignalClass { Excellent, Good, Fair, Poor, Dead, NoService, Unknown };
inline constexpr std::array<SignalClass, 7> kAllClasses{
    SignalClass::Excellent, SignalClass::Good,      SignalClass::Fair,   SignalClass::Poor,
    SignalClass::Dead,      SignalClass::NoService, SignalClass::Unknown};

// The name in files that programs read ("no_service"), and the one for people
// ("no service").
std::string_view ClassName(SignalClass signalClass);
std::string_view ClassLabel(SignalClass signalClass);
// "#rrggbb", the same colour in every format (KML turns it round).
std::string_view ClassColour(SignalClass signalClass);
// Dead and no service both make a dead spot.
inline bool IsDeadClass(SignalClass signalClass) {
  return signalClass == SignalClass::Dead || signalClass == SignalClass::NoService;
}

// The lower boundaries, in dBm, of excellent, good, fair and poor: a signal
// at or above `lowest[0]` is excellent, ..., below `lowest[3]` dead.
struct Thresholds {
  std::array<int, 4> lowest{};
  std::string source;  // where the figures come from, for the summary

  SignalClass Classify(std::optional<int> signalDbm) const;
  // As above; a record with a signal column but no value in it has no service.
  SignalClass Classify(const LogRecord& record) const;
};

// The class's range for a legend: "-95 to -86 dBm", "0 dBm or none".
std::string ClassRangeText(const Thresholds& thresholds, SignalClass signalClass);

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
