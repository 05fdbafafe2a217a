#pragma once

// What mwconn-mm publishes in MWconn's record, worked out from what
// ModemManager reports. No D-Bus here: the values come in as the plain
// numbers and texts of ModemManager's D-Bus interface, whose numbers
// ModemManager's plain C header gives (no GLib).

#include <ModemManager.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CellIdentifierText.h"
#include "MWconnRecord.h"

namespace mwconnmm {

// ModemManager's access technology bits (its property AccessTechnologies),
// from its own header.
namespace access {
inline constexpr std::uint32_t kGsm = MM_MODEM_ACCESS_TECHNOLOGY_GSM;
inline constexpr std::uint32_t kGsmCompact = MM_MODEM_ACCESS_TECHNOLOGY_GSM_COMPACT;
inline constexpr std::uint32_t kGprs = MM_MODEM_ACCESS_TECHNOLOGY_GPRS;
inline constexpr std::uint32_t kEdge = MM_MODEM_ACCESS_TECHNOLOGY_EDGE;
inline constexpr std::uint32_t kUmts = MM_MODEM_ACCESS_TECHNOLOGY_UMTS;
inline constexpr std::uint32_t kHsdpa = MM_MODEM_ACCESS_TECHNOLOGY_HSDPA;
inline constexpr std::uint32_t kHsupa = MM_MODEM_ACCESS_TECHNOLOGY_HSUPA;
inline constexpr std::uint32_t kHspa = MM_MODEM_ACCESS_TECHNOLOGY_HSPA;
inline constexpr std::uint32_t kHspaPlus = MM_MODEM_ACCESS_TECHNOLOGY_HSPA_PLUS;
inline constexpr std::uint32_t kLte = MM_MODEM_ACCESS_TECHNOLOGY_LTE;
inline constexpr std::uint32_t k5gNr = MM_MODEM_ACCESS_TECHNOLOGY_5GNR;
inline constexpr std::uint32_t kLteCatM = MM_MODEM_ACCESS_TECHNOLOGY_LTE_CAT_M;
inline constexpr std::uint32_t kLteNbIot = MM_MODEM_ACCESS_TECHNOLOGY_LTE_NB_IOT;
// The bits of each generation, as the record and the radio log tell them apart.
inline constexpr std::uint32_t kGsmFamily = kGsm | kGsmCompact | kGprs | kEdge;
inline constexpr std::uint32_t kUmtsFamily = kUmts | kHsdpa | kHsupa | kHspa | kHspaPlus;
inline constexpr std::uint32_t kLteFamily = kLte | kLteCatM | kLteNbIot;
}  // namespace access

// One technology's levels from the Signal interface, as the modem gives
// them (dBm for powers, dB for ratios, percent for error rates); none where
// the modem reports none.
struct SignalLevels {
  std::optional<double> rssi;
  std::optional<double> rscp;  // UMTS
  std::optional<double> rsrp;  // LTE and 5G
  std::optional<double> ecio;  // UMTS
  std::optional<double> rsrq;  // LTE and 5G
  std::optional<double> snr;   // LTE and 5G
  std::optional<double> errorRate;
};

// One entry of Modem.GetCellInfo as ModemManager sends it: a dictionary whose
// texts ("operator-id", "lac", "tac", "ci", "physical-ci", hexadecimal
// identities) and numbers ("cell-type", "serving", "earfcn", "rsrp", ...) are
// kept by name, so that a key a modem leaves out stays out.
struct ModemCell {
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, double, std::less<>> numbers;
};

// Everything the record is made from, as ModemManager last reported it.
struct ModemReading {
  std::uint32_t accessTechnologies = 0;
  SignalLevels gsm, umts, lte, nr;
  std::optional<std::uint32_t> signalQuality;   // percent, 0 to 100
  std::string operatorName;                     // Modem3gpp.OperatorName
  std::string operatorCode;                     // Modem3gpp.OperatorCode, e.g. "26201"
  std::string location3gpp;                     // "MCC,MNC,LAC,CI,TAC", hexadecimal
  std::int32_t state = MM_MODEM_STATE_UNKNOWN;  // Modem.State
  std::vector<ModemCell> cells;                 // the last GetCellInfo answer
};

// The radio fields without a modem, and for a modem that reports no signal:
// all zero, as the record is before anything is written. SignalStrength 0
// dBm is never a measurement (a received level is far below it), NetworkType
// 0 shows as "unknown", and the texts are empty.
inline mwconnstandin::RadioFields NoModemFields() {
  return {};
}

// 1 GPRS for GSM, GPRS and EDGE; 2 UMTS for UMTS and HSPA of every kind; 0 for
// everything else (LTE, 5G, none). Several bits: the newest generation counts.
std::uint8_t NetworkTypeFor(std::uint32_t accessTechnologies);

// The signal level in whole dBm (rounded half away from zero): the main level
// of the newest technology in use that has one (GSM RSSI, UMTS RSCP, LTE
// RSRP, 5G RSRP), else the RSSI of one of them, else the SignalQuality
// percentage as a level, else 0 (no signal).
std::int16_t SignalStrengthFor(const ModemReading& reading);

// SignalQuality as a level: 1 to 100 percent spread evenly over -113 to
// -51 dBm, the range of a modem's received signal strength indication; 0
// percent means no signal, 0.
std::int16_t QualityToDbm(std::uint32_t percent);

// The identifiers of ModemManager's 3GPP location; zero (ModemManager's "not
// known") and empty fields are none.
struct CellLocation {
  std::optional<std::uint64_t> lac, ci, tac;
};
// None when the text is not "MCC,MNC,LAC,CI[,TAC]" with hexadecimal numbers.
std::optional<CellLocation> ParseLocation3gpp(std::string_view text);

// The location's identifiers go into the record's five-character fields in
// the form that ostrel-map reads back (mwconn-common's CellIdentifierText).
using mwconnstandin::IdentifierText;

// The cell identity of the reading's location when IdentifierText can only
// give it in the marked, cut form (a 5G cell above 768369471); none
// otherwise. mwconn-mm prints such a cell in full.
std::optional<std::uint64_t> WideCellIdentity(const ModemReading& reading);

// The six fields for one reading: the network type and signal as above, the
// operator's name (cut to 32 bytes, never inside a UTF-8 character) and code
// (empty when longer than 7 characters), and the location's area and cell:
// for LTE and 5G the tracking area code in the LAC field, else the location
// area code, each falling back to the other when not known.
mwconnstandin::RadioFields FieldsFor(const ModemReading& reading);

}  // namespace mwconnmm
