#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/NativeParts.h"
#include "platform/posix/SerialDevicesTty.h"

namespace ostrel::platform {

namespace {

// The number after `prefix` in a name such as "COM3" or "ttyS2"; -1 when the
// name is not the prefix and a number no greater than `largest`.
int NumberAfter(std::string_view name, std::string_view prefix, unsigned largest) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return -1;
  name.remove_prefix(prefix.size());
  unsigned number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (error != std::errc() || end != name.data() + name.size() || number > largest) return -1;
  return static_cast<int>(number);
}

// The port number in "\\.\COM3" or "COM3"; -1 for any other name.
int PortNumberOf(std::string_view deviceName) {
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (deviceName.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
    deviceName.remove_prefix(kDevicePrefix.size());
  }
  return NumberAfter(deviceName, "COM", 255);
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  return names;
}

// The character device that the path leads to, by its full name; empty when
// it leads to none.
std::string DeviceBehind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return {};
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : path;
}

// Linux has a ttyS device for every UART it could have; sysfs tells which
// have one (type 0 is none). Where sysfs does not say, the device counts.
bool UartPresent(std::string_view ttyName) {
  std::ifstream type("/sys/class/tty/" + std::string(ttyName) + "/type");
  int value = -1;
  if (!(type >> value)) return true;
  return value != 0;
}

class TtySerialDevices : public SerialDevices {
 public:
  std::unique_ptr<SerialDevice> Open(std::string_view deviceName, bool readOnly,
                                     Failure& why) override {
    const int portNumber = PortNumberOf(deviceName);
    if (portNumber < 0) {
      why = Failure{FailureKind::NotFound, "no such port", std::string(deviceName), {}};
      return nullptr;
    }
    return TtyDevice::Open(static_cast<unsigned>(portNumber), readOnly, why);
  }

  Failure HeldElsewhere(std::string_view deviceName) override {
    const int portNumber = PortNumberOf(deviceName);
    if (portNumber < 0) return SerialDevices::HeldElsewhere(deviceName);
    return TtyDevice::HeldElsewhere(static_cast<unsigned>(portNumber));
  }

  // As PortDevicePath finds them: the COM entries of the port folder alone,
  // or those of /dev and the ttyS devices without one.
  std::vector<PresentPort> PresentPorts() override {
    std::vector<PresentPort> ports;
    const char* folder = std::getenv("OSTREL_PORT_DIR");
    const bool ownFolder = folder != nullptr && *folder != '\0';
    const std::string comFolder = ownFolder ? std::string(folder) : "/dev";
    for (const std::string& name : EntriesOf(comFolder)) {
      const int number = NumberAfter(name, "COM", 255);
      if (number < 1) continue;
      std::string device = DeviceBehind(comFolder + "/" + name);
      if (!device.empty()) ports.push_back({static_cast<unsigned>(number), std::move(device)});
    }
    const std::vector<std::string> devices = EntriesOf("/dev");
    if (!ownFolder) {
      for (const std::string& name : devices) {
        const int index = NumberAfter(name, "ttyS", 254);
        struct stat info {};
        if (index < 0 || !UartPresent(name) ||
            ::lstat(("/dev/COM" + std::to_string(index + 1)).c_str(), &info) == 0) {
          continue;
        }
        ports.push_back({static_cast<unsigned>(index + 1), "/dev/" + name});
      }
    }
    // Receivers on USB or Bluetooth that no COM name leads to yet.
    for (const std::string& name : devices) {
      if (NumberAfter(name, "ttyUSB", 9999) < 0 && NumberAfter(name, "ttyACM", 9999) < 0 &&
          NumberAfter(name, "rfcomm", 9999) < 0) {
        continue;
      }
      const std::string device = DeviceBehind("/dev/" + name);
      const bool named = std::any_of(ports.begin(), ports.end(), [&](const PresentPort& port) {
        return port.SystemName == device;
      });
      if (!device.empty() && !named) ports.push_back({0, device});
    }
    std::stable_sort(ports.begin(), ports.end(), [](const PresentPort& a, const PresentPort& b) {
      if ((a.Number == 0) != (b.Number == 0)) return b.Number == 0;
      return a.Number != b.Number ? a.Number < b.Number : a.SystemName < b.SystemName;
    });
    return ports;
  }
};

}  // namespace

SerialDevices& NativeSerialDevices() {
  static TtySerialDevices devices;
  return devices;
}

}  // namespace ostrel::platform
