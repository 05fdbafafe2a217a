#include <charconv>
#include <string_view>

#include "platform/NativeParts.h"
#include "platform/posix/SerialDevicesTty.h"

namespace ostrel::platform {

namespace {

// The port number in "\\.\COM3" or "COM3"; -1 for any other name.
int PortNumberOf(std::string_view deviceName) {
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (deviceName.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
    deviceName.remove_prefix(kDevicePrefix.size());
  }
  if (deviceName.size() <= 3 || deviceName.substr(0, 3) != "COM") return -1;
  deviceName.remove_prefix(3);
  unsigned number = 0;
  const auto [end, error] =
      std::from_chars(deviceName.data(), deviceName.data() + deviceName.size(), number);
  if (error != std::errc() || end != deviceName.data() + deviceName.size() || number > 255) {
    return -1;
  }
  return static_cast<int>(number);
}

class TtySerialDevices : public SerialDevices {
 public:
  std::unique_ptr<SerialDevice> Open(std::string_view deviceName, bool readOnly) override {
    const int portNumber = PortNumberOf(deviceName);
    if (portNumber < 0) return nullptr;
    return TtyDevice::Open(static_cast<unsigned>(portNumber), readOnly);
  }
};

}  // namespace

SerialDevices& NativeSerialDevices() {
  static TtySerialDevices devices;
  return devices;
}

}  // namespace ostrel::platform
