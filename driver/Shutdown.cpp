// Placeholder until shutdown lands.
#include "driver/OstrelU.h"

namespace ostrel {

TOstrelMessageHandler::~TOstrelMessageHandler() = default;

}  // namespace ostrel
