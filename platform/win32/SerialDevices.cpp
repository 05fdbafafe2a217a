#include <string>

#include "platform/NativeParts.h"
#include "platform/win32/SerialDevicesComm.h"

namespace ostrel::platform {

namespace {

class CommSerialDevices : public SerialDevices {
 public:
  std::unique_ptr<SerialDevice> Open(std::string_view deviceName, bool readOnly) override {
    return CommDevice::Open(std::string(deviceName), readOnly);
  }
};

}  // namespace

SerialDevices& NativeSerialDevices() {
  static CommSerialDevices devices;
  return devices;
}

}  // namespace ostrel::platform
