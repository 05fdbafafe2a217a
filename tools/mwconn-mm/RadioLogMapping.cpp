/*
 * Turns one modem reading into a radio log line, and one list of cells into cell log lines. Texts
 * and numbers pass through small parsers that give nothing for bad input, so a bad field stays
 * empty while the rest of the line stands. Levels pass through Measured, which needs to know their
 * technology. RadioLineGate is the one part that keeps state: it compares each offer with the last
 * line it let through.
 */
#include "RadioLogMapping.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace mwconnmm {

namespace rl = ostrel::radiolog;

namespace {

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes hexadecimal without a prefix, and only if the whole text is used up: "1A2B" gives 6699,
// while "0x1A" stops at the x and gives nothing. Sixteen digits fill the 64 bits, so longer texts
// are turned away.
std::optional<std::uint64_t> Hex(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// ModemManager's 0 is "not known" for areas and cells.
std::optional<std::uint64_t> Known(std::optional<std::uint64_t> value) {
  return value && *value != 0 ? value : std::nullopt;
}

// A value above 32 bits is dropped, since cutting it would log a different, plausible number:
// 0x100000001 would become 1.
std::optional<std::uint32_t> Narrow(std::optional<std::uint64_t> value) {
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// "26201" as MCC "262" and MNC "01".
void SplitOperator(std::string_view code, std::string& mcc, std::string& mnc) {
  // Any other code leaves both outputs as they were. The MNC keeps its length: "310260" gives
  // "310" and "260".
  if (!IsDigits(code) || code.size() < 5 || code.size() > 6) return;
  mcc = code.substr(0, 3);
  mnc = code.substr(3);
}

std::optional<rl::Technology> CellTechnology(const ModemCell& cell) {
  const auto type = cell.numbers.find("cell-type");
  if (type == cell.numbers.end()) return std::nullopt;
  switch (static_cast<int>(type->second)) {
    case MM_CELL_TYPE_GSM:
      return rl::Technology::Gsm;
    case MM_CELL_TYPE_UMTS:
    case MM_CELL_TYPE_TDSCDMA:
      return rl::Technology::Umts;
    case MM_CELL_TYPE_LTE:
      return rl::Technology::Lte;
    case MM_CELL_TYPE_5GNR:
      return rl::Technology::Nr5g;
    default:
      return std::nullopt;
  }
}

std::optional<double> Number(const ModemCell& cell, std::string_view key) {
  const auto found = cell.numbers.find(key);
  if (found == cell.numbers.end()) return std::nullopt;
  return found->second;
}

std::optional<std::uint32_t> Whole(const ModemCell& cell, std::string_view key) {
  const auto value = Number(cell, key);
  // Written as !(x >= 0) so that NaN is turned away with the negatives. Both bounds must hold
  // before the cast, which is undefined for a double that does not fit; a fraction is cut off.
  if (!value || !(*value >= 0) || *value > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Missing and unreadable texts both give none, but a 0 is passed on: callers add Known for areas
// and cells, while PciOf does not, as 0 is a valid physical cell id.
std::optional<std::uint64_t> HexText(const ModemCell& cell, std::string_view key) {
  const auto found = cell.texts.find(key);
  if (found == cell.texts.end()) return std::nullopt;
  return Hex(found->second);
}

bool Serving(const ModemCell& cell) {
  const auto serving = Number(cell, "serving");
  return serving && *serving != 0;
}

// The first key with a usable number wins. Channel 0 counts as usable, because the test is on the
// optional and not on its value.
std::optional<std::uint32_t> ChannelOf(const ModemCell& cell) {
  for (const char* key : {"arfcn", "uarfcn", "earfcn", "nrarfcn"}) {
    if (const auto channel = Whole(cell, key)) return channel;
  }
  return std::nullopt;
}

// The physical cell id: LTE's and 5G's as ModemManager's hexadecimal text,
// UMTS's primary scrambling code as a number.
std::optional<std::uint32_t> PciOf(const ModemCell& cell) {
  if (const auto pci = Narrow(HexText(cell, "physical-ci"))) return pci;
  return Whole(cell, "psc");
}

// The serving cell whose technology carries the cell id: the LTE anchor for
// 5G non-standalone, else the one of the technology in use, else the first.
const ModemCell* ServingCell(const std::vector<ModemCell>& cells,
                             std::optional<rl::Technology> technology) {
  // The result points into `cells`, so it holds only while that vector is unchanged; null means no
  // cell is serving. For LteNr5g with a serving 5G cell listed before a serving LTE cell, the 5G
  // one is kept as `first`, but the LTE one is returned.
  const ModemCell* first = nullptr;
  const auto wanted = technology == rl::Technology::LteNr5g ? rl::Technology::Lte : technology;
  for (const ModemCell& cell : cells) {
    if (!Serving(cell)) continue;
    // Without the test on `wanted`, an unknown technology would equal that of a cell of unknown
    // type, which could then be picked over an earlier serving cell.
    if (wanted && CellTechnology(cell) == wanted) return &cell;
    if (first == nullptr) first = &cell;
  }
  return first;
}

// A cell's level as the radio log's level of its technology, for the range.
std::optional<rl::Level> RadioLevelOf(rl::Technology technology, rl::CellLevel level) {
  using L = rl::Level;
  const bool nr = technology == rl::Technology::Nr5g;
  switch (level) {
    case rl::CellLevel::Rssi:
      return technology == rl::Technology::Umts  ? L::UmtsRssi
             : technology == rl::Technology::Gsm ? L::GsmRssi
                                                 : L::LteRssi;
    case rl::CellLevel::Rscp:
      return L::UmtsRscp;
    case rl::CellLevel::Ecio:
      return L::UmtsEcio;
    case rl::CellLevel::Rsrp:
      return nr ? L::Nr5gRsrp : L::LteRsrp;
    case rl::CellLevel::Rsrq:
      return nr ? L::Nr5gRsrq : L::LteRsrq;
    case rl::CellLevel::Sinr:
      return nr ? L::Nr5gSnr : L::LteSnr;
  }
  return std::nullopt;
}

}  // namespace

std::optional<rl::Technology> TechnologyFor(std::uint32_t bits) {
  const bool nr = (bits & access::k5gNr) != 0;
  const bool lte = (bits & access::kLteFamily) != 0;
  // The combined case has to come before the single ones, or LTE with 5G would be reported as 5G
  // alone. Below it the newest family wins: LTE and UMTS bits together give Lte.
  if (nr && lte) return rl::Technology::LteNr5g;
  if (nr) return rl::Technology::Nr5g;
  if (lte) return rl::Technology::Lte;
  if (bits & access::kUmtsFamily) return rl::Technology::Umts;
  if (bits & access::kGsmFamily) return rl::Technology::Gsm;
  return std::nullopt;
}

std::string_view StateText(std::int32_t state) {
  switch (state) {
    case MM_MODEM_STATE_FAILED:
      return "failed";
    case MM_MODEM_STATE_INITIALIZING:
      return "initializing";
    case MM_MODEM_STATE_LOCKED:
      return "locked";
    case MM_MODEM_STATE_DISABLED:
      return "disabled";
    case MM_MODEM_STATE_DISABLING:
      return "disabling";
    case MM_MODEM_STATE_ENABLING:
      return "enabling";
    case MM_MODEM_STATE_ENABLED:
      return "enabled";
    case MM_MODEM_STATE_SEARCHING:
      return "searching";
    case MM_MODEM_STATE_REGISTERED:
      return "registered";
    case MM_MODEM_STATE_DISCONNECTING:
      return "disconnecting";
    case MM_MODEM_STATE_CONNECTING:
      return "connecting";
    case MM_MODEM_STATE_CONNECTED:
      return "connected";
    default:
      return "unknown";
  }
}

// A value out of range is dropped rather than clamped, so a sentinel never turns into a believable
// limit value.
std::optional<double> Measured(rl::Level level, std::optional<double> value) {
  // NaN fails every comparison, so Holds() turns it away too; the 16- and
  // 32-bit sentinels lie far outside every range.
  if (!value || !rl::MeasurableRange(level).Holds(*value)) return std::nullopt;
  return value;
}

rl::RadioLine RadioLineFor(const ModemReading& reading, std::int64_t timeMs,
                           std::optional<std::int32_t> published) {
  rl::RadioLine line;
  line.timeMs = timeMs;
  line.technology = TechnologyFor(reading.accessTechnologies);

  // MCC and MNC from the location's first two fields, as texts.
  const std::string_view location = reading.location3gpp;
  const auto firstComma = location.find(',');
  if (firstComma != std::string_view::npos) {
    const auto secondComma = location.find(',', firstComma + 1);
    const std::string_view mcc = location.substr(0, firstComma);
    const std::string_view mnc = location.substr(
        firstComma + 1, secondComma == std::string_view::npos ? std::string_view::npos
                                                              : secondComma - firstComma - 1);
    // Both are taken together or not at all, so the line never pairs an MCC from the location with
    // an MNC from the operator code. The fallback below can therefore test the MCC alone.
    if (IsDigits(mcc) && IsDigits(mnc) && mcc != "0") {
      line.mcc = mcc;
      line.mnc = mnc;
    }
  }
  if (line.mcc.empty()) SplitOperator(reading.operatorCode, line.mcc, line.mnc);

  // A 0 in the location has already become none, so an LTE modem reporting TAC 0 and LAC 1A2B gets
  // area 6699. The cell id skips Narrow because a 5G cell identity has 36 bits.
  if (const auto parsed = ParseLocation3gpp(reading.location3gpp)) {
    const bool tracking = (reading.accessTechnologies & (access::kLteFamily | access::k5gNr)) != 0;
    const auto& first = tracking ? parsed->tac : parsed->lac;
    const auto& second = tracking ? parsed->lac : parsed->tac;
    line.areaCode = Narrow(first ? first : second);
    line.cellId = parsed->ci;
  }

  // Relies on line.technology being set above; without it the first serving cell would be taken,
  // which on 5G non-standalone may not be the LTE anchor.
  if (const ModemCell* serving = ServingCell(reading.cells, line.technology)) {
    line.pci = PciOf(*serving);
    line.channel = ChannelOf(*serving);
    line.band = Whole(*serving, "band");
    // Where the location gave no cell, the serving cell's own identities.
    if (!line.cellId) line.cellId = Known(HexText(*serving, "ci"));
    if (!line.areaCode) {
      line.areaCode = Narrow(Known(HexText(*serving, "tac")));
      if (!line.areaCode) line.areaCode = Narrow(Known(HexText(*serving, "lac")));
    }
  }

  using L = rl::Level;
  // The level names both the slot and the range to test against, so a sentinel leaves its slot
  // empty. Levels of technologies not in use are put through as well.
  const auto put = [&line](L level, const std::optional<double>& value) {
    line[level] = Measured(level, value);
  };
  put(L::GsmRssi, reading.gsm.rssi);
  put(L::GsmErrorRate, reading.gsm.errorRate);
  put(L::UmtsRssi, reading.umts.rssi);
  put(L::UmtsRscp, reading.umts.rscp);
  put(L::UmtsEcio, reading.umts.ecio);
  put(L::UmtsErrorRate, reading.umts.errorRate);
  put(L::LteRssi, reading.lte.rssi);
  put(L::LteRsrq, reading.lte.rsrq);
  put(L::LteRsrp, reading.lte.rsrp);
  put(L::LteSnr, reading.lte.snr);
  put(L::LteErrorRate, reading.lte.errorRate);
  put(L::Nr5gRsrq, reading.nr.rsrq);
  put(L::Nr5gRsrp, reading.nr.rsrp);
  put(L::Nr5gSnr, reading.nr.snr);
  put(L::Nr5gErrorRate, reading.nr.errorRate);

  if (reading.signalQuality && *reading.signalQuality <= 100) line.quality = reading.signalQuality;
  line.state = StateText(reading.state);
  line.published = published;
  return line;
}

std::vector<rl::CellLine> CellLinesFor(const std::vector<ModemCell>& cells, std::int64_t timeMs) {
  std::vector<rl::CellLine> lines;
  lines.reserve(cells.size());
  for (const ModemCell& cell : cells) {
    rl::CellLine line;
    line.timeMs = timeMs;
    line.role = Serving(cell) ? rl::CellRole::Serving : rl::CellRole::Neighbour;
    line.technology = CellTechnology(cell);
    if (const auto code = cell.texts.find("operator-id"); code != cell.texts.end())
      SplitOperator(code->second, line.mcc, line.mnc);
    line.areaCode = Narrow(Known(HexText(cell, "tac")));
    if (!line.areaCode) line.areaCode = Narrow(Known(HexText(cell, "lac")));
    line.cellId = Known(HexText(cell, "ci"));
    line.pci = PciOf(cell);
    line.channel = ChannelOf(cell);
    line.band = Whole(cell, "band");
    // The valid range depends on the technology, so a cell of unknown type is logged with its
    // identities but no levels. For GSM, an rx-level of 40 becomes 40 - 111 = -71 dBm.
    if (line.technology) {
      const auto put = [&](rl::CellLevel level, std::optional<double> value) {
        if (const auto radioLevel = RadioLevelOf(*line.technology, level))
          line[level] = Measured(*radioLevel, value);
      };
      // GSM gives its level as RXLEV 0 to 63, one step per dB from -111 dBm.
      if (const auto rxlev = Number(cell, "rx-level"); rxlev && *rxlev >= 0 && *rxlev <= 63)
        put(rl::CellLevel::Rssi, *rxlev - 111);
      put(rl::CellLevel::Rscp, Number(cell, "rscp"));
      put(rl::CellLevel::Ecio, Number(cell, "ecio"));
      put(rl::CellLevel::Rsrp, Number(cell, "rsrp"));
      put(rl::CellLevel::Rsrq, Number(cell, "rsrq"));
      put(rl::CellLevel::Sinr, Number(cell, "sinr"));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Order counts: the same cells listed in another order are not the same. Comparing formatted lines
// means that a difference the format does not show is none.
bool SameCells(const std::vector<rl::CellLine>& a, const std::vector<rl::CellLine>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const rl::CellLine& x, const rl::CellLine& y) {
                      rl::CellLine timeless = y;
                      timeless.timeMs = x.timeMs;
                      return rl::FormatCellLine(x) == rl::FormatCellLine(timeless);
                    });
}

std::optional<rl::RadioLine> RadioLineGate::Offer(const rl::RadioLine& line, bool last) {
  // The comparison is with the last line written, not the last one offered, so a change that
  // reverts before its interval is over leaves no trace. It applies with `last` set, too.
  if (Last_ && line.SameReport(*Last_)) return std::nullopt;
  // Refreshes are an interval apart on the loop's clock; the laptop's clock
  // may read a little less between them, which must not defer a line a
  // whole interval.
  // A clock set back does not hold the lines back.
  if (Last_ && !last) {
    // With an interval of 10000 ms, a change is held back at a gap of 8999 and let through at
    // 9000.
    const std::int64_t gap = line.timeMs - Last_->timeMs;
    if (gap >= 0 && gap < IntervalMs_ - IntervalMs_ / 10) return std::nullopt;
  }
  // Set only for a line that is let through; storing a held one would make the next offer look
  // unchanged and lose the change.
  Last_ = line;
  return line;
}

}  // namespace mwconnmm
