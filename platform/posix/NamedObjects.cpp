// Placeholder until the native implementation of this group lands.
#include "platform/NativeParts.h"
#include "platform/Unavailable.h"

namespace ostrel::platform {

NamedObjects& NativeNamedObjects() {
  static UnavailableNamedObjects placeholder;
  return placeholder;
}

}  // namespace ostrel::platform
