// Placeholder until the position log lands.
#include "poslog/PositionLog.h"

namespace ostrel {

TPositionLog::TPositionLog(platform::Process& process, platform::Clock& clock)
    : Process_(process), Clock_(clock) {}
TPositionLog::~TPositionLog() = default;
void TPositionLog::HandleRMC(TGPSdata&, std::string_view, const TRMCdata&) {}
void TPositionLog::HandleReceive(TGPSdata&, std::string_view) {}
void TPositionLog::HandleChecksumError(TGPSdata&, std::string_view) {}

}  // namespace ostrel
