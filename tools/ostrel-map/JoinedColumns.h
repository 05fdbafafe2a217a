#pragma once

// The columns that every table-like output adds for a record's joined radio
// values, made from the radio log's own column table so that names, units
// and types are the radio log's: the technology the record is classed by,
// the serving cell's identities, every level, and why the values are in
// doubt.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "JoinedRadio.h"
#include "RadioLog.h"

namespace ostrel::map {

// technology, mcc, mnc, area_code, cell_id, pci, channel, band, the levels
// (gsm_rssi ... nr5g_error_rate), doubt.
std::span<const radiolog::Column> JoinedColumns();

// One record's values, a text per column of JoinedColumns() in that order:
// numbers in the radio log's own form ("-95", "-10.5"); "" where there is
// no value (no radio line, or the modem gave none).
std::vector<std::string> JoinedValues(const JoinedRadio& radio);

// True where the column's values are numbers (a .csvt's Integer, Integer64
// or Real), so that JSON writes them as numbers and SQL as INTEGER or REAL.
bool IsNumberColumn(const radiolog::Column& column);
bool IsIntegerColumn(const radiolog::Column& column);

// A value of a number column as the number it holds; none for "" or a text
// that is not wholly one.
std::optional<std::int64_t> WholeValue(std::string_view text);
std::optional<double> RealValue(std::string_view text);

}  // namespace ostrel::map
