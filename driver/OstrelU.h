#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cmdline/OptionReaders.h"
#include "nmea/GPSdataU.h"
#include "platform/Platform.h"
#include "poslog/PositionLog.h"
#include "serial/COMportU.h"

namespace ostrel {

// Stop message that another invocation's -quit posts to the control window.
inline constexpr std::uint32_t kStopMessage = 13155;

std::string InstanceMutexName(std::int32_t portNumber);   // "MUTEX:Ostrel COM" + n
std::string ControlWindowTitle(std::int32_t portNumber);  // "WINDOW:Ostrel COM" + n

// The program's central object: its constructor runs the whole start-up and
// leaves the outcome in StatusCode; its destructor shuts down.
class TOstrelMessageHandler : public TPositionLog {
 public:
  explicit TOstrelMessageHandler(platform::Platform& platform);
  ~TOstrelMessageHandler() override;

  void Run();
  void StopOtherInstance(std::int32_t portNumber);
  std::intptr_t WindowProc(const platform::WindowMessage& message);
  void ConfigurePort(TCOMport& sender, platform::SerialDevice& handle, platform::CommConfig& config,
                     platform::CommTimeouts& timeouts);

  std::uint8_t StatusCode = 255;
  std::unique_ptr<TCOMport> Port;
  std::unique_ptr<TGPSdata> Decoder;
  std::unique_ptr<platform::ControlWindow> WindowHandle;
  std::unique_ptr<platform::KernelObject> MutexHandle;
  std::unique_ptr<platform::FileMapping> MWconnMapping;
  TOptionReaders Options;

 private:
  // Help, port number and quit request: the part of start-up before anything
  // is acquired. Returns the port number when start-up is to go on.
  std::optional<std::int32_t> RunOptionStage();

  // Sets the status code unless start-up has settled it already: the first
  // code set is the one reported.
  void SettleStatus(std::uint8_t code);

  // Start-up after the option stage: critical section, MWconn, port, decoder,
  // log files, instance mutex and control window.
  void RunResourceStage(std::int32_t portNumber);

  // The first line of a newly created output log.
  std::string LogHeaderLine() const;

  // The instance objects of a running instance (see InstanceControl.cpp).
  std::unique_ptr<platform::KernelObject> CreateInstanceMutex(std::uint8_t portNumber);
  std::unique_ptr<platform::ControlWindow> CreateControlWindow();

  // Shutdown's steps that must neither spin nor throw (see Shutdown.cpp).
  void WaitWhileBusy();
  void StopReception() noexcept;
  void ReportShutdownError(std::string_view what) noexcept;

  platform::Platform& Platform_;
};

}  // namespace ostrel
