// The two objects by which a running instance marks its port: the instance
// mutex, which tells another invocation's -quit that the port is served, and
// the hidden control window, which receives its stop message.

#include <exception>
#include <string>

#include "driver/OstrelU.h"

namespace ostrel {

std::unique_ptr<platform::KernelObject> TOstrelMessageHandler::CreateInstanceMutex(
    std::uint8_t portNumber) {
  // A handle to a mutex of that name that existed already counts as success
  // too: the mutex does not keep a second instance out (the port, opened
  // exclusively, does).
  return Platform_.objects.CreateMutexObject(InstanceMutexName(portNumber), true);
}

std::unique_ptr<platform::ControlWindow> TOstrelMessageHandler::CreateControlWindow() {
  return Platform_.windows.CreateControlWindow(
      [this](const platform::WindowMessage& message) { return WindowProc(message); });
}

std::unique_ptr<platform::SerialDevice> TInstancePortDevices::Open(std::string_view deviceName,
                                                                   bool readOnly,
                                                                   platform::Failure& why) {
  std::unique_ptr<platform::SerialDevice> device = Devices_.Open(deviceName, readOnly, why);
  if (!device ||
      !Objects_.OpenMutexObject(InstanceMutexName(PortNumber_), platform::kMutexAllAccess, false)) {
    return device;
  }
  // Nothing was read or set yet: closed as it was found.
  device->Close();
  why = Devices_.HeldElsewhere(deviceName);
  return nullptr;
}

std::intptr_t TOstrelMessageHandler::WindowProc(const platform::WindowMessage& message) {
  if (message.Number != kStopMessage) {
    // Messages that arrive while the window is being made, before its handle
    // is ours, are answered by the platform itself.
    return WindowHandle ? WindowHandle->DefaultProcedure(message) : 0;
  }
  // The message's parameters are not looked at: any 13155 stops.
  if (Port) {
    // Close waits for the reader, so a record in progress is finished first;
    // then the rest of an unterminated line is delivered here, and can still
    // become a record, since StopRequested is set only afterwards.
    try {
      Port->Close();
    } catch (const std::exception& error) {
      // Nothing may leave a window procedure through the system's dispatch;
      // the stop goes on, with the reason on standard error.
      SayOnStandardError(std::string("Ostrel: delivering the last line failed: ") + error.what());
    } catch (...) {
      SayOnStandardError("Ostrel: delivering the last line failed");
    }
  }
  StatusCode = TStatusCode::Stopped;
  StopRequested = true;
  return 0;
}

}  // namespace ostrel
