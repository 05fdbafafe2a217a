#pragma once

// The two CSV files that mwconn-mm writes beside MWconn's record and that
// ostrel-map (and every other reader) joins to the position records:
//
// - the radio log: one line whenever what the modem reports changes, at most
//   one per polling interval: the technology in use, the serving cell's
//   identities, every level of ModemManager's Signal interface, the signal
//   quality, the modem's state and the value published into the record;
// - the cell log: one line per cell (serving or neighbour) and update, from
//   ModemManager's GetCellInfo.
//
// Each file starts with a header line naming its columns, which is how a
// reader recognises it. A value the modem does not give is an empty field,
// never 0. Times are the laptop's clock in UTC, ISO 8601 with milliseconds:
// "2026-12-18T09:15:02.123Z". The column tables below are the one definition
// of both layouts: the writer, the readers, the .csvt files and the manual's
// column lists are made from them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::radiolog {

// The radio technology in use. 5G non-standalone (an LTE anchor with a 5G
// leg) is both, "lte+nr5g".
enum class Technology { Gsm, Umts, Lte, Nr5g, LteNr5g };
inline constexpr std::array<Technology, 5> kAllTechnologies{
    Technology::Gsm, Technology::Umts, Technology::Lte, Technology::Nr5g, Technology::LteNr5g};

// "gsm", "umts", "lte", "nr5g", "lte+nr5g".
std::string_view TechnologyText(Technology technology);
std::optional<Technology> ParseTechnology(std::string_view text);

// The levels of ModemManager's Signal interface, per technology, in the
// order of the radio log's columns. RSSI, RSCP, RSRP in dBm; Ec/Io, RSRQ,
// SNR in dB; error rates in percent.
enum class Level : std::size_t {
  GsmRssi,
  GsmErrorRate,
  UmtsRssi,
  UmtsRscp,
  UmtsEcio,
  UmtsErrorRate,
  LteRssi,
  LteRsrq,
  LteRsrp,
  LteSnr,
  LteErrorRate,
  Nr5gRsrq,
  Nr5gRsrp,
  Nr5gSnr,
  Nr5gErrorRate,
};
inline constexpr std::size_t kLevelCount = 15;

// The levels of one cell in the cell log.
enum class CellLevel : std::size_t { Rssi, Rscp, Ecio, Rsrp, Rsrq, Sinr };
inline constexpr std::size_t kCellLevelCount = 6;

// The range a level can take for its technology (3GPP's reporting ranges:
// TS 45.008, 25.133, 36.133, 38.133), inclusive. A value outside it was not
// measured, whatever the modem says.
struct Range {
  double lowest = 0;
  double highest = 0;
  bool Holds(double value) const { return value >= lowest && value <= highest; }
};
Range MeasurableRange(Level level);

// One column of a file: its name in the header line, the unit of its values
// ("" for texts and identities), the type for a .csvt file (GDAL's names:
// "String", "Integer", "Integer64", "Real") and what it holds, for people.
struct Column {
  std::string_view name;
  std::string_view unit;
  std::string_view csvtType;
  std::string_view meaning;
};

// The serving cell and what the modem reported at one moment.
struct RadioLine {
  std::int64_t timeMs = 0;  // the laptop's clock, ms since 1970-01-01 UTC
  std::optional<Technology> technology;
  std::string mcc, mnc;                   // digits as the network gives them, leading zeros kept
  std::optional<std::uint32_t> areaCode;  // LAC for GSM/UMTS, TAC for LTE/5G
  std::optional<std::uint64_t> cellId;    // CI, UMTS cell id, LTE ECI, 5G NCI
  std::optional<std::uint32_t> pci;       // physical cell id (LTE, 5G)
  std::optional<std::uint32_t> channel;   // ARFCN, UARFCN, EARFCN, NR-ARFCN
  std::optional<std::uint32_t> band;
  std::array<std::optional<double>, kLevelCount> levels{};
  std::optional<std::uint32_t> quality;   // ModemManager's SignalQuality, %
  std::string state;                      // "registered", "connected", ...
  std::optional<std::int32_t> published;  // SignalStrength put into the record

  std::optional<double> operator[](Level level) const {
    return levels[static_cast<std::size_t>(level)];
  }
  std::optional<double>& operator[](Level level) { return levels[static_cast<std::size_t>(level)]; }
  // Everything but the time is equal: the writer starts a new line only when
  // this is false.
  bool SameReport(const RadioLine& other) const;
};

enum class CellRole { Serving, Neighbour };
std::string_view CellRoleText(CellRole role);  // "serving", "neighbour"

// One cell of one GetCellInfo update.
struct CellLine {
  std::int64_t timeMs = 0;
  CellRole role = CellRole::Neighbour;
  std::optional<Technology> technology;
  std::string mcc, mnc;
  std::optional<std::uint32_t> areaCode;
  std::optional<std::uint64_t> cellId;
  std::optional<std::uint32_t> pci, channel, band;
  std::array<std::optional<double>, kCellLevelCount> levels{};

  std::optional<double> operator[](CellLevel level) const {
    return levels[static_cast<std::size_t>(level)];
  }
  std::optional<double>& operator[](CellLevel level) {
    return levels[static_cast<std::size_t>(level)];
  }
};

std::span<const Column> RadioColumns();
std::span<const Column> CellColumns();
// The radio log's column of a level.
const Column& LevelColumn(Level level);

// The header lines, without the line end.
std::string RadioHeaderLine();
std::string CellHeaderLine();
// True for a file's first line (a line end and a UTF-8 byte order mark
// allowed) that is that file's header.
bool IsRadioHeader(std::string_view line);
bool IsCellHeader(std::string_view line);

// One line without its line end. Levels are written in the shortest form
// that reads back to the same number ("-95", "-10.5").
std::string FormatRadioLine(const RadioLine& line);
std::string FormatCellLine(const CellLine& line);

// One line of a file (a line end allowed); none, with one line for people in
// `why`, when a field is not what its column holds.
std::optional<RadioLine> ParseRadioLine(std::string_view text, std::string& why);
std::optional<CellLine> ParseCellLine(std::string_view text, std::string& why);

// "2026-12-18T09:15:02.123Z" and back; nothing else is read.
std::string FormatUtcMillis(std::int64_t msSinceEpoch);
std::optional<std::int64_t> ParseUtcMillis(std::string_view text);

}  // namespace ostrel::radiolog
