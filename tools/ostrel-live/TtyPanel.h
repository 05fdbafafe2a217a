#pragma once

#include <string>

#include "LiveStore.h"

namespace ostrel::live {

// The panel as lines of text: the current values, then the alarms, one a
// line ("STALE: ...", "CELL CHANGED ...", "DEAD SPOT").
std::string PanelText(const LiveStatus& status, const map::Thresholds& thresholds);

// One line for a log that is not a terminal: what changed, with the time
// of the record.
std::string PanelLine(const LiveStatus& status);

}  // namespace ostrel::live
