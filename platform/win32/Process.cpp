// Placeholder until the native implementation of this group lands.
#include "platform/NativeParts.h"
#include "platform/Unavailable.h"

namespace ostrel::platform {

Process& NativeProcess() {
  static UnavailableProcess placeholder;
  return placeholder;
}

void InitNative(int, char**) {}

}  // namespace ostrel::platform
