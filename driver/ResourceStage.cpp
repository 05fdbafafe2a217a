// Placeholder until the resource stage lands: start-up ends unsettled.
#include "driver/OstrelU.h"

namespace ostrel {

void TOstrelMessageHandler::RunResourceStage(std::int32_t) {}

std::intptr_t TOstrelMessageHandler::WindowProc(const platform::WindowMessage&) { return 0; }

void TOstrelMessageHandler::ConfigurePort(TCOMport&, platform::SerialDevice&,
                                          platform::CommConfig&, platform::CommTimeouts&) {}

}  // namespace ostrel
