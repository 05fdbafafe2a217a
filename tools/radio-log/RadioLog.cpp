/*
 * Writes and reads the lines of two comma-separated logs, one of the radio state over time and one
 * of single cells, together with their header lines. Two column tables fix the layouts: the
 * headers are built from their names, and the parsers check a line's field count against them.
 * Formatting starts with the time and puts every further field behind its own comma. Parsing
 * splits a line, checks the count, then converts field by field and gives up at the first bad one
 * with a reason in `why`. Column positions are also fixed in the formatters and parsers, so a
 * changed layout needs the table, the formatter and the parser changed together.
 */
#include "RadioLog.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>
#include <vector>

namespace ostrel::radiolog {
namespace {

// Indexed by the enumerator's value in TechnologyText, so the order must follow `Technology`.
constexpr std::array<std::string_view, 5> kTechnologyTexts{"gsm", "umts", "lte", "nr5g",
                                                           "lte+nr5g"};

// The radio log's columns, in file order. The levels' rows follow the order
// of `Level`.
constexpr std::size_t kRadioLevelsFirst = 9;
constexpr std::array<Column, 27> kRadioColumns{{
    {"time", "", "String", "when the modem reported it, the laptop's clock in UTC"},
    {"technology", "", "String", "gsm, umts, lte, nr5g or lte+nr5g (5G non-standalone)"},
    {"mcc", "", "String", "mobile country code of the serving network"},
    {"mnc", "", "String", "mobile network code, with its leading zeros"},
    {"area_code", "", "Integer", "location area code (GSM, UMTS) or tracking area code (LTE, 5G)"},
    {"cell_id", "", "Integer64", "serving cell in full: CI, UMTS cell id, LTE ECI or 5G NCI"},
    {"pci", "", "Integer", "physical cell id (LTE, 5G)"},
    {"channel", "", "Integer", "ARFCN, UARFCN, EARFCN or NR-ARFCN"},
    {"band", "", "Integer", "frequency band"},
    {"gsm_rssi", "dBm", "Real", "GSM received signal strength"},
    {"gsm_error_rate", "%", "Real", "GSM bit error rate"},
    {"umts_rssi", "dBm", "Real", "UMTS received signal strength"},
    {"umts_rscp", "dBm", "Real", "UMTS received signal code power"},
    {"umts_ecio", "dB", "Real", "UMTS Ec/Io"},
    {"umts_error_rate", "%", "Real", "UMTS block error rate"},
    {"lte_rssi", "dBm", "Real", "LTE received signal strength"},
    {"lte_rsrq", "dB", "Real", "LTE reference signal received quality"},
    {"lte_rsrp", "dBm", "Real", "LTE reference signal received power"},
    {"lte_snr", "dB", "Real", "LTE signal to noise ratio (SINR)"},
    {"lte_error_rate", "%", "Real", "LTE block error rate"},
    {"nr5g_rsrq", "dB", "Real", "5G SS reference signal received quality"},
    {"nr5g_rsrp", "dBm", "Real", "5G SS reference signal received power"},
    {"nr5g_snr", "dB", "Real", "5G SS signal to noise ratio (SINR)"},
    {"nr5g_error_rate", "%", "Real", "5G block error rate"},
    {"quality", "%", "Integer", "ModemManager's signal quality"},
    {"state", "", "String", "the modem's state (registered, connected, ...)"},
    {"published", "dBm", "Integer", "the signal strength put into MWconn's record"},
}};
// 9 columns before the levels, 15 levels, then quality, state and published make 27. This catches
// a missing or extra row, but not two rows swapped.
static_assert(kRadioColumns.size() == kRadioLevelsFirst + kLevelCount + 3);

// One more than in the radio log, because the role stands between the time and the technology.
constexpr std::size_t kCellLevelsFirst = 10;
constexpr std::array<Column, 16> kCellColumns{{
    {"time", "", "String", "when the modem reported it, the laptop's clock in UTC"},
    {"role", "", "String", "serving or neighbour"},
    {"technology", "", "String", "gsm, umts, lte or nr5g"},
    {"mcc", "", "String", "mobile country code"},
    {"mnc", "", "String", "mobile network code, with its leading zeros"},
    {"area_code", "", "Integer", "location or tracking area code"},
    {"cell_id", "", "Integer64", "cell in full: CI, UMTS cell id, LTE ECI or 5G NCI"},
    {"pci", "", "Integer", "physical cell id (LTE, 5G); UMTS: primary scrambling code"},
    {"channel", "", "Integer", "ARFCN, UARFCN, EARFCN or NR-ARFCN"},
    {"band", "", "Integer", "frequency band"},
    {"rssi", "dBm", "Real", "received signal strength"},
    {"rscp", "dBm", "Real", "UMTS received signal code power"},
    {"ecio", "dB", "Real", "UMTS Ec/Io"},
    {"rsrp", "dBm", "Real", "LTE RSRP or 5G SS-RSRP"},
    {"rsrq", "dB", "Real", "LTE RSRQ or 5G SS-RSRQ"},
    {"sinr", "dB", "Real", "LTE or 5G signal to noise ratio"},
}};
// 10 + 6 = 16; as above, only the number of rows is checked, not their order.
static_assert(kCellColumns.size() == kCellLevelsFirst + kCellLevelCount);

// The same text serves for writing a header and for recognising one, so renaming a column makes
// IsHeader refuse files written under the old name.
std::string HeaderOf(std::span<const Column> columns) {
  std::string header;
  for (const Column& column : columns) {
    if (!header.empty()) header += ',';
    header += column.name;
  }
  return header;
}

// Removes the whole run of line end characters, so "\n", "\r\n" and a lone "\r" are all accepted.
// Without it the last field would carry the "\r" and fail its check.
std::string_view WithoutLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Splits at every comma, with no quoting: "a,,b" gives "a", "" and "b", a trailing comma gives a
// last empty field, and an empty text gives one empty field. The fields are views into `text`,
// which must outlive them.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    // With no comma left, the substr above has already taken the whole rest as the last field.
    if (comma == std::string_view::npos) return fields;
    text.remove_prefix(comma + 1);
  }
}

// std::to_chars ignores the locale, so a decimal comma can't slip in and split a field, and
// without a precision it picks the shortest text that reads back to the same number. The 32
// characters hold the longest 64-bit integer (20) and the longest double in that form (24).
template <typename Number>
void AppendNumber(std::string& out, Number value) {
  std::array<char, 32> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc{}) out.append(digits.data(), end);
}

// The comma is written even when there is no value; that keeps the later fields in their columns.
// As it comes first, this can't write a line's first field.
template <typename Number>
void AppendOptional(std::string& out, const std::optional<Number>& value) {
  out += ',';
  if (value) AppendNumber(out, *value);
}

// The text goes in as it is, to match SplitFields, so it must hold no comma and no line break.
void AppendText(std::string& out, std::string_view text) {
  out += ',';
  out += text;
}

// A number that fills its field exactly; an empty field is none.
template <typename Number>
bool ReadOptional(std::string_view field, std::optional<Number>& value) {
  // Cleared first, so that neither an empty nor a bad field leaves an earlier value standing.
  value.reset();
  if (field.empty()) return true;
  Number number{};
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
  // A number too large for its type fails on `error` (4294967296 for a 32-bit field); "12x"
  // converts to 12 but stops before the "x" and fails on `end`. from_chars also takes no leading
  // space or "+", and no "-" for the unsigned types.
  if (error != std::errc{} || end != field.data() + field.size()) return false;
  // from_chars reads "inf" and "nan" as valid doubles, but neither is a level.
  if constexpr (std::is_floating_point_v<Number>) {
    if (!std::isfinite(number)) return false;
  }
  value = number;
  return true;
}

// An empty text passes: that is how an unknown mcc or mnc is written.
bool IsDigits(std::string_view text, std::size_t most) {
  if (text.size() > most) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// ModemManager's state words are lower case letters and '-'.
bool IsStateWord(std::string_view text) {
  // An empty state passes too, as the loop then has nothing to refuse.
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

// Keeps "not given" apart from "wrong": an empty field succeeds with no technology, an unknown
// word fails.
bool ReadTechnology(std::string_view field, std::optional<Technology>& technology) {
  technology.reset();
  if (field.empty()) return true;
  technology = ParseTechnology(field);
  return technology.has_value();
}

// The fields both files share after their first ones: mcc, mnc, area_code,
// cell_id, pci, channel, band.
template <typename Line>
bool ReadCellIdentity(std::span<const std::string_view> fields, Line& line, std::string& why) {
  // Indexes without a check, so the caller must pass seven fields. The codes stay texts because
  // "01" and "001" would both become 1 as numbers.
  if (!IsDigits(fields[0], 3) || !IsDigits(fields[1], 3)) {
    why = "the mcc and mnc columns hold up to 3 digits";
    return false;
  }
  line.mcc = fields[0];
  line.mnc = fields[1];
  if (!ReadOptional(fields[2], line.areaCode) || !ReadOptional(fields[3], line.cellId) ||
      !ReadOptional(fields[4], line.pci) || !ReadOptional(fields[5], line.channel) ||
      !ReadOptional(fields[6], line.band)) {
    why = "an area code, cell id, pci, channel or band that is not a whole number";
    return false;
  }
  return true;
}

// Must write the seven fields in the order in which ReadCellIdentity takes them.
template <typename Line>
void AppendCellIdentity(std::string& out, const Line& line) {
  AppendText(out, line.mcc);
  AppendText(out, line.mnc);
  AppendOptional(out, line.areaCode);
  AppendOptional(out, line.cellId);
  AppendOptional(out, line.pci);
  AppendOptional(out, line.channel);
  AppendOptional(out, line.band);
}

// The whole line has to match, so a missing, added or reordered column makes it no header. The
// byte order mark is skipped because some editors and spreadsheets put it at the start of a UTF-8
// file.
bool IsHeader(std::string_view line, std::span<const Column> columns) {
  line = WithoutLineEnd(line);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  return line == HeaderOf(columns);
}

}  // namespace

std::string_view TechnologyText(Technology technology) {
  return kTechnologyTexts[static_cast<std::size_t>(technology)];
}

// The match is exact, case included: "lte" is found, "LTE" and an empty text give none.
std::optional<Technology> ParseTechnology(std::string_view text) {
  for (const Technology technology : kAllTechnologies)
    if (TechnologyText(technology) == text) return technology;
  return std::nullopt;
}

// Neither the parsers nor the formatters here apply these ranges; a caller has to test a level
// with `Holds`. Both ends count as measurable: an Ec/Io of -24.5 is held, -25 is not.
Range MeasurableRange(Level level) {
  switch (level) {
    case Level::GsmRssi:
      return {-120, -20};  // RXLEV -110 to -48, with the margin modems report
    case Level::UmtsRssi:
    case Level::LteRssi:
      return {-120, -20};
    case Level::UmtsRscp:
      return {-120, -25};
    case Level::UmtsEcio:
      return {-24.5, 0};
    case Level::LteRsrp:
      return {-156, -31};  // TS 36.133's extended range
    case Level::LteRsrq:
      return {-34, 2.5};
    case Level::LteSnr:
    case Level::Nr5gSnr:
      return {-23, 40};
    case Level::Nr5gRsrp:
      return {-156, -31};
    case Level::Nr5gRsrq:
      return {-43, 20};
    case Level::GsmErrorRate:
    case Level::UmtsErrorRate:
    case Level::LteErrorRate:
    case Level::Nr5gErrorRate:
      return {0, 100};
  }
  // Reached only by a value that is none of the enumerators; the infinite range then rules out no
  // number.
  return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
}

// Two absent values are equal, an absent and a present one differ, and levels are compared
// exactly, without a tolerance. A field added to RadioLine has to be added here as well, or a
// change in it alone would go unnoticed.
bool RadioLine::SameReport(const RadioLine& other) const {
  return technology == other.technology && mcc == other.mcc && mnc == other.mnc &&
         areaCode == other.areaCode && cellId == other.cellId && pci == other.pci &&
         channel == other.channel && band == other.band && levels == other.levels &&
         quality == other.quality && state == other.state && published == other.published;
}

std::string_view CellRoleText(CellRole role) {
  return role == CellRole::Serving ? "serving" : "neighbour";
}

std::span<const Column> RadioColumns() {
  return kRadioColumns;
}

std::span<const Column> CellColumns() {
  return kCellColumns;
}

// Works because the level rows stand in the order of `Level`: LteRsrp is number 8, so its column
// is 9 + 8 = 17, "lte_rsrp".
const Column& LevelColumn(Level level) {
  return kRadioColumns[kRadioLevelsFirst + static_cast<std::size_t>(level)];
}

std::string RadioHeaderLine() {
  return HeaderOf(kRadioColumns);
}

std::string CellHeaderLine() {
  return HeaderOf(kCellColumns);
}

bool IsRadioHeader(std::string_view line) {
  return IsHeader(line, kRadioColumns);
}

bool IsCellHeader(std::string_view line) {
  return IsHeader(line, kCellColumns);
}

// The counterpart of ParseRadioLine, with the fields in the table's order. A value that is not set
// still gets its comma, so the number of columns stays the same.
std::string FormatRadioLine(const RadioLine& line) {
  std::string out = FormatUtcMillis(line.timeMs);
  AppendText(out, line.technology ? TechnologyText(*line.technology) : "");
  AppendCellIdentity(out, line);
  for (const auto& level : line.levels) AppendOptional(out, level);
  AppendOptional(out, line.quality);
  AppendText(out, line.state);
  AppendOptional(out, line.published);
  return out;
}

std::string FormatCellLine(const CellLine& line) {
  std::string out = FormatUtcMillis(line.timeMs);
  AppendText(out, CellRoleText(line.role));
  AppendText(out, line.technology ? TechnologyText(*line.technology) : "");
  AppendCellIdentity(out, line);
  for (const auto& level : line.levels) AppendOptional(out, level);
  return out;
}

// `why` is written only on failure. The count is checked before anything else, since all the
// indexing below relies on it.
std::optional<RadioLine> ParseRadioLine(std::string_view text, std::string& why) {
  const std::vector<std::string_view> fields = SplitFields(WithoutLineEnd(text));
  if (fields.size() != kRadioColumns.size()) {
    why = "a line of " + std::to_string(fields.size()) + " columns where the radio log has " +
          std::to_string(kRadioColumns.size());
    return std::nullopt;
  }
  RadioLine line;
  const auto time = ParseUtcMillis(fields[0]);
  if (!time) {
    why = "a time that is not YYYY-MM-DDThh:mm:ss.sssZ";
    return std::nullopt;
  }
  line.timeMs = *time;
  if (!ReadTechnology(fields[1], line.technology)) {
    why = "an unknown technology";
    return std::nullopt;
  }
  // Columns 2 to 8, mcc to band.
  if (!ReadCellIdentity(std::span(fields).subspan(2, 7), line, why)) return std::nullopt;
  for (std::size_t i = 0; i < kLevelCount; ++i) {
    if (!ReadOptional(fields[kRadioLevelsFirst + i], line.levels[i])) {
      why = "a level that is not a number in column " +
            std::string(kRadioColumns[kRadioLevelsFirst + i].name);
      return std::nullopt;
    }
  }
  // 9 + 15 = 24: quality is column 24, state 25 and published 26.
  const std::size_t rest = kRadioLevelsFirst + kLevelCount;
  if (!ReadOptional(fields[rest], line.quality) || !IsStateWord(fields[rest + 1]) ||
      !ReadOptional(fields[rest + 2], line.published)) {
    why = "a quality, state or published value that is not what its column holds";
    return std::nullopt;
  }
  // Copied into the line's own string; the field is only a view into `text`.
  line.state = fields[rest + 1];
  return line;
}

// Follows ParseRadioLine, with the columns from the technology on shifted by one for the role.
std::optional<CellLine> ParseCellLine(std::string_view text, std::string& why) {
  const std::vector<std::string_view> fields = SplitFields(WithoutLineEnd(text));
  if (fields.size() != kCellColumns.size()) {
    why = "a line of " + std::to_string(fields.size()) + " columns where the cell log has " +
          std::to_string(kCellColumns.size());
    return std::nullopt;
  }
  CellLine line;
  const auto time = ParseUtcMillis(fields[0]);
  if (!time) {
    why = "a time that is not YYYY-MM-DDThh:mm:ss.sssZ";
    return std::nullopt;
  }
  line.timeMs = *time;
  // Unlike the technology, the role may not be empty: each line has to say which kind of cell it
  // describes.
  if (fields[1] == CellRoleText(CellRole::Serving)) {
    line.role = CellRole::Serving;
  } else if (fields[1] == CellRoleText(CellRole::Neighbour)) {
    line.role = CellRole::Neighbour;
  } else {
    why = "a role that is neither serving nor neighbour";
    return std::nullopt;
  }
  if (!ReadTechnology(fields[2], line.technology)) {
    why = "an unknown technology";
    return std::nullopt;
  }
  // Columns 3 to 9, mcc to band.
  if (!ReadCellIdentity(std::span(fields).subspan(3, 7), line, why)) return std::nullopt;
  for (std::size_t i = 0; i < kCellLevelCount; ++i) {
    if (!ReadOptional(fields[kCellLevelsFirst + i], line.levels[i])) {
      why = "a level that is not a number in column " +
            std::string(kCellColumns[kCellLevelsFirst + i].name);
      return std::nullopt;
    }
  }
  return line;
}

std::string FormatUtcMillis(std::int64_t msSinceEpoch) {
  using namespace std::chrono;
  const sys_time<milliseconds> time{milliseconds{msSinceEpoch}};
  // floor rounds towards the past for negative times too, so the time of day below is never
  // negative: -1 gives 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  std::string out;
  // Writes exactly two digits, for values from 0 to 99; 7 becomes "07".
  const auto two = [&out](long value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
  };
  const int year = static_cast<int>(date.year());
  // Other years don't fit four digits. The placeholder keeps the length and shape, but
  // ParseUtcMillis refuses it, as there is no month 0.
  if (year < 0 || year > 9999) return "0000-00-00T00:00:00.000Z";
  two(year / 100);
  two(year % 100);
  out += '-';
  two(static_cast<unsigned>(date.month()));
  out += '-';
  two(static_cast<unsigned>(date.day()));
  out += 'T';
  two(clock.hours().count());
  out += ':';
  two(clock.minutes().count());
  out += ':';
  two(clock.seconds().count());
  out += '.';
  const long millis = static_cast<long>(clock.subseconds().count());
  // 45 ms gives "0" here and "45" from the next call, together "045".
  out += static_cast<char>('0' + millis / 100);
  two(millis % 100);
  out += 'Z';
  return out;
}

std::optional<std::int64_t> ParseUtcMillis(std::string_view text) {
  // YYYY-MM-DDThh:mm:ss.sssZ
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the shape stands for a digit; every other character must match itself. Once this
    // loop is through, `number` can convert without checks of its own.
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  const auto number = [text](std::size_t at, std::size_t width) {
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  using namespace std::chrono;
  const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                            day{static_cast<unsigned>(number(8, 2))}};
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // `ok` knows the length of months and leap years, so 2026-02-29 is refused. A leap second
  // written as 60 is refused as well.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Adding milliseconds makes the whole sum a count of milliseconds, which is what the return
  // value relies on: 1970-01-02T00:00:01.500Z gives 86400000 + 1500 = 86401500.
  const auto time = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} +
                    milliseconds{number(20, 3)};
  return time.time_since_epoch().count();
}

}  // namespace ostrel::radiolog
