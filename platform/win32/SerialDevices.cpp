#include <windows.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "platform/NativeParts.h"
#include "platform/win32/SerialDevicesComm.h"

namespace ostrel::platform {

namespace {

// The port number of a device name "COM3" (any letter case); -1 for another.
int ComNumberOf(std::string_view name) {
  if (name.size() <= 3) return -1;
  const std::string_view prefix = name.substr(0, 3);
  if ((prefix[0] | 0x20) != 'c' || (prefix[1] | 0x20) != 'o' || (prefix[2] | 0x20) != 'm') {
    return -1;
  }
  name.remove_prefix(3);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (error != std::errc() || end != name.data() + name.size() || number < 1 || number > 255) {
    return -1;
  }
  return static_cast<int>(number);
}

class CommSerialDevices : public SerialDevices {
 public:
  std::unique_ptr<SerialDevice> Open(std::string_view deviceName, bool readOnly,
                                     Failure& why) override {
    return CommDevice::Open(std::string(deviceName), readOnly, why);
  }

  // As CommDevice::Open says it for a port in use.
  Failure HeldElsewhere(std::string_view deviceName) override {
    return Failure{
        FailureKind::Busy, win32::ErrorText(ERROR_ACCESS_DENIED), std::string(deviceName), {}};
  }

  // The COM names among the system's DOS device names.
  std::vector<PresentPort> PresentPorts() override {
    std::vector<char> names(64 * 1024);
    DWORD length = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
      length = ::QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
      if (length != 0 || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
      names.resize(names.size() * 4);
    }
    std::vector<PresentPort> ports;
    for (std::size_t begin = 0; begin < length;) {
      const std::string_view name(names.data() + begin);
      if (name.empty()) break;
      const int number = ComNumberOf(name);
      const bool known = std::any_of(ports.begin(), ports.end(), [&](const PresentPort& port) {
        return static_cast<int>(port.Number) == number;
      });
      if (number > 0 && !known) ports.push_back({static_cast<unsigned>(number), {}});
      begin += name.size() + 1;
    }
    std::sort(ports.begin(), ports.end(),
              [](const PresentPort& a, const PresentPort& b) { return a.Number < b.Number; });
    return ports;
  }
};

}  // namespace

SerialDevices& NativeSerialDevices() {
  static CommSerialDevices devices;
  return devices;
}

}  // namespace ostrel::platform
