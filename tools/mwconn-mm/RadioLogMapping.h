#pragma once

// The radio log's and the cell log's lines, worked out from what ModemManager
// reports. No D-Bus here, as in RadioMapping.h: plain numbers and texts in,
// the lines of the one definition in RadioLog.h out.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "RadioLog.h"
#include "RadioMapping.h"

namespace mwconnmm {

// The technology in use from AccessTechnologies: the newest family whose bit
// is set, LTE and 5G together being 5G non-standalone ("lte+nr5g"); none for
// no bits or only others (CDMA, POTS).
std::optional<ostrel::radiolog::Technology> TechnologyFor(std::uint32_t accessTechnologies);

// ModemManager's word for a Modem.State ("registered", "connected", ...);
// "unknown" for a number it does not define.
std::string_view StateText(std::int32_t state);

// A level as the modem reported it, or none where it is a sentinel rather
// than a measurement: NaN, -32768, -2147483648, anything outside the range
// the level's technology can measure.
std::optional<double> Measured(ostrel::radiolog::Level level, std::optional<double> value);

// The radio log's line for one reading at `timeMs` (the laptop's clock):
// technology, the 3GPP location's MCC, MNC (else the operator code's), area
// code (TAC for LTE and 5G, else LAC) and cell, the serving cell's PCI and
// channel from GetCellInfo, every measured level, the quality, the state and
// `published`, the signal strength put into the record.
ostrel::radiolog::RadioLine RadioLineFor(const ModemReading& reading, std::int64_t timeMs,
                                         std::optional<std::int32_t> published);

// The cell log's lines of one GetCellInfo answer, one per cell in its order.
std::vector<ostrel::radiolog::CellLine> CellLinesFor(const std::vector<ModemCell>& cells,
                                                     std::int64_t timeMs);

// Whether two answers hold the same cells with the same values (times aside).
bool SameCells(const std::vector<ostrel::radiolog::CellLine>& a,
               const std::vector<ostrel::radiolog::CellLine>& b);

// Which radio lines are written: one whenever the report changes, at most
// one per interval. A change that comes sooner is written by the first offer
// after the interval (mwconn-mm offers the current line at every refresh),
// stamped with that offer's time.
class RadioLineGate {
 public:
  explicit RadioLineGate(std::int64_t intervalMs) : IntervalMs_(intervalMs) {}
  // The line to write now, if any. `last`: the tool ends, so a change is
  // written whatever the interval.
  std::optional<ostrel::radiolog::RadioLine> Offer(const ostrel::radiolog::RadioLine& line,
                                                   bool last = false);

 private:
  std::int64_t IntervalMs_;
  std::optional<ostrel::radiolog::RadioLine> Last_;
};

}  // namespace mwconnmm
