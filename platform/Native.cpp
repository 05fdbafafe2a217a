#include "platform/NativeParts.h"

namespace ostrel::platform {

Platform& Native() {
  static Platform native{NativeProcess(),       NativeClock(),        NativeFileSystem(),
                         NativeSerialDevices(), NativeNamedObjects(), NativeWindowSystem()};
  return native;
}

}  // namespace ostrel::platform
