#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/StatusCodes.h"
#include "platform/Platform.h"

namespace ostrel {

// The whole program: banner, start-up, status report, then the run loop or
// the help text, and shutdown. Returns the process's exit code, always 0;
// when the console has taken no line for the grace period at the end of a
// run, it ends the process itself, with 0, once shutdown is done.
int RunOstrel(platform::Platform& platform);

// "4.1" for 0x0401: the high byte, ".", the low byte, both in decimal.
std::string VersionText(std::uint16_t version);

void WriteBanner(platform::Process& process);

// The help text; its usage line names the program file.
void WriteHelp(platform::Process& process, std::string_view programFileName);

}  // namespace ostrel
