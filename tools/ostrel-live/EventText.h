#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "LiveStore.h"

namespace ostrel::live {

// The server-sent events of the record stream (page/live-page.js reads them):
//
//   id: 3:120                        generation:last sequence number held
//   event: records
//   data: {"g":3,"reset":false,"cells":{"0":"26201/4711/1"},
//          "r":[[120,524812345,55000000,-85,1,1534755600,121,0,0]]}
//
// A record is [seq, lat e7 or null, lon e7 or null, dBm or null, class index,
// seconds since 1970 (0: none), line, run, cell index (-1: none)]. "reset"
// tells the page to drop what it holds first. The id comes back as
// Last-Event-ID when the browser reconnects, and the stream goes on from it.
//
//   event: status
//   data: {...}                      LiveStatus, once a second and after records
std::string RecordsEvent(const RecordBatch& batch);
std::string StatusEvent(const LiveStatus& status, const map::Thresholds& thresholds,
                        double staleSeconds);

// "3:120" as the records event's id has it.
std::optional<StreamPosition> ParseStreamPosition(std::string_view text);

}  // namespace ostrel::live
