/*
 * Turns one modem reading into the fields that FieldsFor hands back. The signal strength comes
 * from the technologies in use, newest first, with the overall quality as the last resort.
 * Identifiers are read from the 3GPP location as hexadecimal and written out again as text, with 0
 * counting as unknown. Nothing is kept between calls.
 */
#include "RadioMapping.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace mwconnmm {

namespace {

// The technologies in use, newest first, each with its main level.
struct InUse {
  // Points into the reading given to TechnologiesInUse, so an entry must not outlive it.
  const SignalLevels* levels;
  std::optional<double> SignalLevels::*main;
};

std::vector<InUse> TechnologiesInUse(const ModemReading& reading) {
  const std::uint32_t bits = reading.accessTechnologies;
  std::vector<InUse> result;
  if (bits & access::k5gNr) result.push_back({&reading.nr, &SignalLevels::rsrp});
  if (bits & access::kLteFamily) result.push_back({&reading.lte, &SignalLevels::rsrp});
  if (bits & access::kUmtsFamily) result.push_back({&reading.umts, &SignalLevels::rscp});
  if (bits & access::kGsmFamily) result.push_back({&reading.gsm, &SignalLevels::rssi});
  return result;
}

bool UsesLteOrNewer(std::uint32_t bits) {
  return (bits & (access::kLteFamily | access::k5gNr)) != 0;
}

// Clamping comes first so that the result fits 16 bits. Halves round away from zero: -97.5 gives
// -98.
std::int16_t WholeDbm(double level) {
  constexpr double kLow = std::numeric_limits<std::int16_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(std::lround(std::clamp(level, kLow, kHigh)));
}

std::optional<std::uint64_t> ParseHex(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string CutToBytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[end] is the first byte left out; if it continues a character, that character has to go
  // too. With a limit of 32 and a two-byte character at bytes 31 and 32, the cut moves back to 31.
  std::size_t end = limit;
  // A UTF-8 continuation byte (10xxxxxx) belongs to the character before it.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string OptionalIdentifier(std::optional<std::uint64_t> value) {
  return value ? IdentifierText(*value) : std::string();
}

}  // namespace

// LTE or newer gives 0, the same as no known technology. It is tested first so that an LTE modem
// with a UMTS bit set too does not get 2.
std::uint8_t NetworkTypeFor(std::uint32_t accessTechnologies) {
  if (UsesLteOrNewer(accessTechnologies)) return 0;
  if (accessTechnologies & access::kUmtsFamily) return 2;
  if (accessTechnologies & access::kGsmFamily) return 1;
  return 0;
}

// A straight line up to -51 dBm at 100 percent: 50 gives -113 + 31 = -82. 0 percent gives 0, not
// -113, the same value SignalStrengthFor uses for no level.
std::int16_t QualityToDbm(std::uint32_t percent) {
  if (percent == 0) return 0;
  return WholeDbm(-113.0 + 62.0 * std::min(percent, 100u) / 100.0);
}

std::int16_t SignalStrengthFor(const ModemReading& reading) {
  const std::vector<InUse> technologies = TechnologiesInUse(reading);
  for (const InUse& technology : technologies) {
    if (const auto& level = technology.levels->*technology.main) return WholeDbm(*level);
  }
  // A separate loop, so that an older technology's main level goes before a newer one's RSSI.
  for (const InUse& technology : technologies) {
    if (technology.levels->rssi) return WholeDbm(*technology.levels->rssi);
  }
  return reading.signalQuality ? QualityToDbm(*reading.signalQuality) : 0;
}

std::optional<CellLocation> ParseLocation3gpp(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Older versions of ModemManager give no tracking area code.
  if (fields.size() != 4 && fields.size() != 5) return std::nullopt;
  CellLocation location;
  // Empty and 0 both leave the value unset and succeed; only text that ParseHex turns away fails,
  // and then the whole location is refused.
  const auto take = [](std::string_view field, std::optional<std::uint64_t>& value) {
    if (field.empty()) return true;
    value = ParseHex(field);
    if (!value) return false;
    if (*value == 0) value.reset();
    return true;
  };
  if (!take(fields[2], location.lac) || !take(fields[3], location.ci) ||
      (fields.size() == 5 && !take(fields[4], location.tac))) {
    return std::nullopt;
  }
  return location;
}

std::optional<std::uint64_t> WideCellIdentity(const ModemReading& reading) {
  const auto location = ParseLocation3gpp(reading.location3gpp);
  if (!location || !location->ci ||
      !mwconnstandin::ParseIdentifierText(IdentifierText(*location->ci))->cut) {
    return std::nullopt;
  }
  return location->ci;
}

mwconnstandin::RadioFields FieldsFor(const ModemReading& reading) {
  mwconnstandin::RadioFields fields;
  fields.networkType = NetworkTypeFor(reading.accessTechnologies);
  fields.signalStrength = SignalStrengthFor(reading);
  fields.networkName = CutToBytes(reading.operatorName, 32);
  // A longer code is left out whole, since a shortened one could name another network, whereas the
  // operator name may be cut.
  if (reading.operatorCode.size() <= 7) fields.plmn = reading.operatorCode;
  if (const auto location = ParseLocation3gpp(reading.location3gpp)) {
    const bool tracking = UsesLteOrNewer(reading.accessTechnologies);
    const auto& first = tracking ? location->tac : location->lac;
    const auto& second = tracking ? location->lac : location->tac;
    fields.lac = OptionalIdentifier(first ? first : second);
    fields.cid = OptionalIdentifier(location->ci);
  }
  return fields;
}

}  // namespace mwconnmm
