#pragma once

// What the simulated modem measures beside MWconn's record, for the radio log
// (RadioLog.h): the technology in use and its levels, set by the commands
// "tech lte" and "level lte_rsrp -95.5", and the record's own fields as the
// record commands set them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "RadioLog.h"
#include "SimRecord.h"

namespace mwconnsim {

class SimRadio {
 public:
  // A radio command ("tech", "level") is carried out; a record command
  // ("signal", "plmn", "lac", "cid") is only noted, and none comes back so
  // that the record carries it out too. None also for every other line.
  std::optional<SimReply> Execute(std::string_view commandLine);

  // The radio log's line for now, `timeMs` the clock's time; after a
  // command "at 2024-05-17T07:42:40.000Z" that time instead, so that a replayed
  // drive's radio log runs on the replayed receiver's clock.
  ostrel::radiolog::RadioLine Line(std::int64_t timeMs) const;

 private:
  ostrel::radiolog::RadioLine Line_;
  std::optional<std::int64_t> At_;
};

// One line per radio command, for --help.
std::string_view RadioCommandSummary();

}  // namespace mwconnsim
