#include <string>
#include <vector>

#include "common/Text.h"
#include "driver/OstrelU.h"

namespace ostrel {
namespace {

// Whether the window's title, trimmed, is exactly `title` (letter case included).
bool HasTitle(platform::WindowSystem& windows, platform::WindowRef window, std::string_view title) {
  const int length = windows.WindowTextLength(window);
  if (length < 0) return false;
  // Zero-filled, so that a title that shrank in between leaves only NULs,
  // which the trim removes.
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = windows.WindowText(window, buffer.data(), length + 1);
  if (copied == 0) return false;
  return Trim(std::string_view(buffer.data(), buffer.size())) == title;
}

}  // namespace

std::string InstanceMutexName(std::int32_t portNumber) {
  return "MUTEX:Ostrel COM" + std::to_string(portNumber);
}

std::string ControlWindowTitle(std::int32_t portNumber) {
  return "WINDOW:Ostrel COM" + std::to_string(portNumber);
}

TOstrelMessageHandler::TOstrelMessageHandler(platform::Platform& platform)
    : Recorder(platform.process, platform.clock),
      Options(platform.process, platform.clock, platform.files),
      Platform_(platform) {
  // A failed echo line here leaves the constructor: the handler owns nothing yet.
  GPSOnly = Options.ReadGPSOnlyOption();
  LogAlways = Options.ReadLogAlwaysOption();
  Network = Options.ReadNetworkOption();
  StatusCode = TStatusCode::Unsettled;

  try {
    if (const std::optional<std::int32_t> portNumber = RunOptionStage()) {
      RunResourceStage(*portNumber);
    }
  } catch (...) {
    // Start-up ends quietly; a code not yet settled is reported as unknown.
  }
}

std::optional<std::int32_t> TOstrelMessageHandler::RunOptionStage() {
  if (Options.ReadHelpOption()) {
    SettleStatus(StatusCode, TStatusCode::HelpRequested);
    return std::nullopt;
  }
  const std::int32_t portNumber = Options.ReadPortOption();
  if (portNumber < 1) {
    SettleStatus(StatusCode, TStatusCode::PortFailed);
    ExplainPortNumber(portNumber);
    return std::nullopt;
  }
  if (Options.ReadQuitOption()) {
    SettleStatus(StatusCode, TStatusCode::QuitRequested);
    StopOtherInstance(portNumber);
    return std::nullopt;
  }
  return portNumber;
}

void TOstrelMessageHandler::StopOtherInstance(std::int32_t portNumber) {
  // The mutex tells whether any instance serves the port at all; it is held
  // only while the windows are searched.
  const std::unique_ptr<platform::KernelObject> mutex = Platform_.objects.OpenMutexObject(
      InstanceMutexName(portNumber), platform::kMutexAllAccess, true);
  const std::string port = "COM" + std::to_string(portNumber);
  if (!mutex) {
    Explain("no instance of Ostrel runs on " + port + "; nothing was stopped");
    return;
  }

  platform::WindowSystem& windows = Platform_.windows;
  const std::string title = ControlWindowTitle(portNumber);
  // The first window from the top of the Z order with the title is the one
  // told to stop, whichever process owns it.
  for (std::optional<platform::WindowRef> window = windows.TopWindow(); window;
       window = windows.NextWindow(*window)) {
    if (HasTitle(windows, *window, title)) {
      windows.PostWindowMessage(*window, platform::WindowMessage{kStopMessage, 0, 0});
      return;
    }
  }
  Explain("the instance of Ostrel on " + port +
          " has no window to take the stop; nothing was stopped");
}

void TOstrelMessageHandler::Run() {
  Running = true;
  // StopRequested is not reset here: a stop handled before the loop (its
  // port is closed already) must still end it. A stop message that is still
  // queued is handled by the first dispatch.
  platform::WindowSystem& windows = Platform_.windows;
  while (!StopRequested) {
    if (!windows.DispatchOneMessage()) {
      if (StopRequested) break;
      windows.WaitForMessage(std::nullopt);
    }
  }
}

}  // namespace ostrel
