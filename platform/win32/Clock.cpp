// Placeholder until the native implementation of this group lands.
#include "platform/NativeParts.h"
#include "platform/Unavailable.h"

namespace ostrel::platform {

Clock& NativeClock() {
  static UnavailableClock placeholder;
  return placeholder;
}

}  // namespace ostrel::platform
