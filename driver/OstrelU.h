#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cmdline/OptionReaders.h"
#include "driver/StatusCodes.h"
#include "mwconn/MWpasU.h"
#include "nmea/GPSdataU.h"
#include "platform/Platform.h"
#include "poslog/RecordWriter.h"
#include "serial/COMportU.h"

namespace ostrel {

class TFailureScopes;

// Stop message that another invocation's -quit posts to the control window.
inline constexpr std::uint32_t kStopMessage = 13155;

std::string InstanceMutexName(std::int32_t portNumber);   // "MUTEX:Ostrel COM" + n
std::string ControlWindowTitle(std::int32_t portNumber);  // "WINDOW:Ostrel COM" + n

// The system's serial devices as the handler's port opens them. A port is
// meant to be opened exclusively, yet some systems let a second program open
// one (Wine does, for COM ports): a device that opens while an instance of
// Ostrel serves its port number, its mutex there, is closed again at once
// and refused as the system refuses a port in use.
class TInstancePortDevices : public platform::SerialDevices {
 public:
  TInstancePortDevices(platform::SerialDevices& devices, platform::NamedObjects& objects,
                       std::uint8_t portNumber)
      : Devices_(devices), Objects_(objects), PortNumber_(portNumber) {}

  std::unique_ptr<platform::SerialDevice> Open(std::string_view deviceName, bool readOnly,
                                               platform::Failure& why) override;
  std::vector<platform::PresentPort> PresentPorts() override { return Devices_.PresentPorts(); }
  platform::Failure HeldElsewhere(std::string_view deviceName) override {
    return Devices_.HeldElsewhere(deviceName);
  }

 private:
  platform::SerialDevices& Devices_;
  platform::NamedObjects& Objects_;
  std::uint8_t PortNumber_;
};

// The program's central object: its constructor runs the whole start-up and
// leaves the outcome in StatusCode; its destructor shuts down. It holds the
// options and the run-state flags, owns every resource of a running instance
// and keeps the order in which they are acquired and released; writing the
// records is the record writer's job, holding MWconn's record the link's.
class TOstrelMessageHandler {
 public:
  explicit TOstrelMessageHandler(platform::Platform& platform);
  TOstrelMessageHandler(const TOstrelMessageHandler&) = delete;
  TOstrelMessageHandler& operator=(const TOstrelMessageHandler&) = delete;
  virtual ~TOstrelMessageHandler();

  void Run();
  void StopOtherInstance(std::int32_t portNumber);
  std::intptr_t WindowProc(const platform::WindowMessage& message);
  void ConfigurePort(TCOMport& sender, platform::SerialDevice& handle, platform::CommConfig& config,
                     platform::CommTimeouts& timeouts);

  // The decoder's events, bound at start-up. They run on the thread that
  // delivers received lines and write nothing until Run has started.
  void HandleRMC(TGPSdata& sender, std::string_view talker, const TRMCdata& record);
  void HandleReceive(TGPSdata& sender, std::string_view line);
  void HandleChecksumError(TGPSdata& sender, std::string_view line);

  TStatusCode StatusCode = TStatusCode::Unsettled;
  // One line for standard error that says why start-up failed and what to
  // do ("ostrel: COM3 (/dev/ttyS2): ..."), or why -quit stopped nothing;
  // empty when there is nothing to explain. Like the status code, the first
  // failure's explanation is the one kept.
  std::string Explanation;
  bool GPSOnly = false;
  bool LogAlways = false;
  bool Network = false;
  // Shared between the main thread and the delivering thread without a lock.
  // Busy: a record is being written (shutdown waits for it to clear);
  // Running: set by Run; StopRequested: set by the stop message.
  std::atomic<bool> Busy{false};
  std::atomic<bool> Running{false};
  std::atomic<bool> StopRequested{false};

  // Outlives the port, which opens its devices through it.
  std::unique_ptr<TInstancePortDevices> PortDevices;
  std::unique_ptr<TCOMport> Port;
  std::unique_ptr<TGPSdata> Decoder;
  std::unique_ptr<platform::ControlWindow> WindowHandle;
  std::unique_ptr<platform::KernelObject> MutexHandle;
  TMWconnLink MWconn;
  TRecordWriter Recorder;
  TOptionReaders Options;

 private:
  // Help, port number and quit request: the part of start-up before anything
  // is acquired. Returns the port number when start-up is to go on.
  std::optional<std::int32_t> RunOptionStage();

  // Start-up after the option stage, one acquisition after the other (see
  // ResourceStage.cpp). A step that returns false has ended start-up.
  void RunResourceStage(std::int32_t portNumber);
  void CreateRecordLock(TFailureScopes& scopes);
  bool OpenMWconn(TFailureScopes& scopes);
  bool CreatePort(TFailureScopes& scopes, std::int32_t portNumber);
  void PreparePort();
  void StartConsole();
  bool OpenPort(TFailureScopes& scopes);
  void CreateDecoder(TFailureScopes& scopes);
  bool OpenGPSLog(TFailureScopes& scopes);
  void BindDecoder();
  bool OpenOutputLog(TFailureScopes& scopes);
  bool CreateInstanceObjects(TFailureScopes& scopes);

  // Keeps the line (without "ostrel: ") unless one is kept already.
  void Explain(std::string_view line);
  // The explanations that need more than the failure's own text (see
  // Explanations.cpp).
  void ExplainPortNumber(std::int32_t portNumber);
  void ExplainPortFailure(const platform::Failure& why);
  void ExplainMWconnMissing(std::string_view instance);
  void ExplainFolderFailure(std::string_view log, std::string_view fileName,
                            const platform::Failure& why);

  // The first line of a newly created output log.
  std::string LogHeaderLine() const;

  // The instance objects of a running instance (see InstanceControl.cpp).
  std::unique_ptr<platform::KernelObject> CreateInstanceMutex(std::uint8_t portNumber);
  std::unique_ptr<platform::ControlWindow> CreateControlWindow();

  // Shutdown's steps that must neither spin nor throw (see Shutdown.cpp).
  void WaitWhileBusy();
  void StopReception() noexcept;
  void ReportShutdownError(std::string_view what) noexcept;

  // A line for standard error, through the console's queue while it takes
  // lines: the reader thread, and whoever holds the record lock, must never
  // wait for a terminal (see RecordEvents.cpp).
  void SayOnStandardError(std::string_view line) noexcept;
  void ReportPortLine(TCOMport& sender, std::string_view line);

  platform::Platform& Platform_;
};

}  // namespace ostrel
