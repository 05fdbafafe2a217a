// Start-up after the option stage: every resource the running handler needs,
// acquired in a fixed order, each inside the failure scope that turns a way
// out of a failed start-up into its status code and releases what was
// acquired.

#include <optional>
#include <stdexcept>
#include <string>

#include "cmdline/LogFileName.h"
#include "common/IoError.h"
#include "driver/FailureScopes.h"
#include "driver/OstrelU.h"
#include "mwconn/MWpasU.h"
#include "poslog/LogFormat.h"

namespace ostrel {

void TOstrelMessageHandler::RunResourceStage(std::int32_t portNumber) {
  TFailureScopes scopes(StatusCode);
  CreateRecordLock(scopes);
  if (!OpenMWconn(scopes)) return;
  if (!CreatePort(scopes, portNumber)) return;
  PreparePort();
  StartConsole();
  if (!OpenPort(scopes)) return;
  CreateDecoder(scopes);
  if (!OpenGPSLog(scopes)) return;
  BindDecoder();
  if (!OpenOutputLog(scopes)) return;
  if (!CreateInstanceObjects(scopes)) return;
  SettleStatus(StatusCode, TStatusCode::Executing);
  scopes.Commit();
}

// A failure while the lock itself is made leaves the code unsettled; one
// after it, before the next step has a scope of its own, counts as a failed
// lock.
void TOstrelMessageHandler::CreateRecordLock(TFailureScopes& scopes) {
  Recorder.CreateRecordLock();
  scopes.Enter(TStatusCode::CriticalSectionFailed, [this] { Recorder.ReleaseRecordLock(); });
}

// MWconn's record, which every record reads its radio values from; not
// looked for when only positions are logged.
bool TOstrelMessageHandler::OpenMWconn(TFailureScopes& scopes) {
  if (!GPSOnly) {
    const std::string instance = Options.ReadInstanceOption();
    if (MWconn.Open(Platform_.objects, instance) == 0) {
      ExplainMWconnMissing(instance);
      return scopes.Fail(TStatusCode::MWconnFailed);
    }
    Recorder.UseMWconnView(MWconn.View());
  }
  scopes.Enter(TStatusCode::MWconnFailed, [this] {
    Recorder.UseMWconnView(nullptr);
    MWconn.Close();
  });
  return true;
}

// The port object only; nothing is opened yet. Its number is eight bits wide.
bool TOstrelMessageHandler::CreatePort(TFailureScopes& scopes, std::int32_t portNumber) {
  if (portNumber > 255) {
    ExplainPortNumber(portNumber);
    return scopes.Fail(TStatusCode::PortFailed);
  }
  const auto number = static_cast<std::uint8_t>(portNumber);
  PortDevices = std::make_unique<TInstancePortDevices>(Platform_.serial, Platform_.objects, number);
  Port = std::make_unique<TCOMport>(number, *PortDevices, Platform_.process);
  scopes.Enter(TStatusCode::PortFailed, [this] {
    Port.reset();
    PortDevices.reset();
  });
  return true;
}

// A receiver's backlog from before the start is dropped, the baud rate comes
// from ConfigurePort, and the reader runs from the open on. What the port
// has to say on standard error takes the console's queue.
void TOstrelMessageHandler::PreparePort() {
  Port->OnReport.Assign(this, &TOstrelMessageHandler::ReportPortLine);
  Port->PurgeOnOpen = true;
  Port->FlushOnClose = true;
  Port->OnConfigure.Assign(this, &TOstrelMessageHandler::ConfigurePort);
  Port->SetReadOnly(Options.ReadReadOnlyOption());
  Port->ShowConfigDialog = false;
  Port->SetReceiving(true);
}

// The console's writer takes every line the reader's records and echoes post,
// so it runs before the reader does. A thread that cannot start leaves the
// console silent (with a line on standard error) and the logs as they are;
// start-up goes on. Started later than the reader, it would also make the
// reader the earlier thread, which the 32-bit Windows build under qemu does
// not survive being stopped (see tests/CMakeLists.txt).
void TOstrelMessageHandler::StartConsole() {
  Recorder.Console().Start();
}

// ConfigurePort runs inside Open and prints the baud echo line. From here on
// the reader runs; until the decoder is bound it delivers lines to nobody.
bool TOstrelMessageHandler::OpenPort(TFailureScopes& scopes) {
  try {
    if (!Port->Open()) {
      ExplainPortFailure(Port->OpenFailure());
      return scopes.Fail(TStatusCode::PortFailed);
    }
  } catch (const std::range_error& error) {
    // A baud rate that the option or the port gives out of range (see
    // ConfigurePort); the scopes settle the code.
    Explain("COM" + std::to_string(Port->PortNumber()) + ": " + error.what());
    throw;
  }
  return true;
}

void TOstrelMessageHandler::CreateDecoder(TFailureScopes& scopes) {
  Decoder = std::make_unique<TGPSdata>();
  scopes.Enter(TStatusCode::GPSFailed, [this] {
    // Once bound, the port delivers its lines to the decoder, so its reader
    // is stopped before the decoder is freed.
    StopReception();
    if (Recorder.GPSLogOpen()) Recorder.AbandonGPSLog();
    Decoder.reset();
  });
}

// The GPS-log, when -writelog names one: each run adds a block that starts
// with a braced time stamp line.
bool TOstrelMessageHandler::OpenGPSLog(TFailureScopes& scopes) {
  platform::FileSystem& files = Platform_.files;
  const std::string gpsLogName = Options.ReadWriteLogOption();
  if (gpsLogName.empty()) return true;
  platform::Failure why;
  if (!EnsureFileFolder(files, gpsLogName, &why)) {
    ExplainFolderFailure("GPS-log", gpsLogName, why);
    return scopes.Fail(TStatusCode::GPSLogFolderFailed);
  }
  // One file for both logs would have each overwrite the other's lines.
  // The GPS-log gives way, refused like a file that cannot be opened, before
  // either log is touched. A default output log is always a new file.
  const std::optional<std::string> logName = Options.GivenFileName();
  if (logName && files.SameFile(gpsLogName, *logName)) {
    Explain("GPS-log: " + gpsLogName + " is the log file (-file) as well; give each its own file");
    return scopes.Fail(TStatusCode::GPSLogFileFailed);
  }
  scopes.Enter(TStatusCode::GPSLogFileFailed, [this] { Recorder.AbandonGPSLog(); });
  try {
    Recorder.OpenGPSLog(files, gpsLogName);
    Recorder.WriteGPSLogRunStamp();
  } catch (const IoError& error) {
    Explain(std::string("GPS-log: ") + error.what());
    throw;
  }
  scopes.Leave();
  return true;
}

// From here on received lines reach the decoder, and through it the
// handler's events; the checksum test drops what fails it.
void TOstrelMessageHandler::BindDecoder() {
  Decoder->SetCOMport(Port.get());
  Decoder->AcceptBadChecksum = false;
  Decoder->OnReceive.Assign(this, &TOstrelMessageHandler::HandleReceive);
  Decoder->OnRMC.Assign(this, &TOstrelMessageHandler::HandleRMC);
  Decoder->OnChecksumError.Assign(this, &TOstrelMessageHandler::HandleChecksumError);
  Decoder->CheckChecksum = true;
}

// The output log: created with its header line, or appended to as it is.
bool TOstrelMessageHandler::OpenOutputLog(TFailureScopes& scopes) {
  platform::FileSystem& files = Platform_.files;
  const std::string logName = Options.ReadFileOption();
  platform::Failure why;
  if (!EnsureFileFolder(files, logName, &why)) {
    ExplainFolderFailure("log file", logName, why);
    return scopes.Fail(TStatusCode::LogFolderFailed);
  }
  // Releases nothing: a file left open by a failed header line is closed with
  // the handler.
  scopes.Enter(TStatusCode::LogFileFailed);
  try {
    if (Options.ReadAppendOption()) {
      Recorder.OpenOutputLog(files, logName, true);
    } else {
      Recorder.OpenOutputLog(files, logName, false);
      Recorder.WriteOutputLogHeader(LogHeaderLine());
    }
  } catch (const IoError& error) {
    Explain(std::string("log file: ") + error.what());
    throw;
  }
  scopes.Leave();
  scopes.Enter(TStatusCode::LogFileFailed, [this] { Recorder.AbandonOutputLog(); });
  return true;
}

// The mutex tells another invocation's -quit that the port is served; the
// window, found by its title, receives its stop message. Whether the title
// could be set is not examined: a window without it is simply never found.
bool TOstrelMessageHandler::CreateInstanceObjects(TFailureScopes& scopes) {
  MutexHandle = CreateInstanceMutex(Port->PortNumber());
  if (!MutexHandle) return scopes.Fail(TStatusCode::MutexFailed);
  scopes.Enter(TStatusCode::MutexFailed, [this] { MutexHandle.reset(); });

  WindowHandle = CreateControlWindow();
  if (!WindowHandle) return scopes.Fail(TStatusCode::WindowFailed);
  WindowHandle->SetTitle(ControlWindowTitle(Port->PortNumber()));
  return true;
}

// "Ostrel(GPS only)", or "Ostrel(UMTS: <network name>)" with MWconn's record.
std::string TOstrelMessageHandler::LogHeaderLine() const {
  if (GPSOnly) return logformat::GPSOnlyHeaderLine();
  // A record that cannot be read gives the type "unknown" and no name.
  TMWconnRecord record;
  record.Read(*MWconn.View());
  return logformat::NetworkHeaderLine(NetworkTypeName(NetworkTypeOf(record.NetworkType())),
                                      record.NetworkName());
}

// Raised by the port while it opens: the baud rate is the only setting changed.
void TOstrelMessageHandler::ConfigurePort(TCOMport&, platform::SerialDevice&,
                                          platform::CommConfig& config, platform::CommTimeouts&) {
  // The rate is a signed 32-bit number for the option reader; a device rate
  // that does not fit is refused rather than echoed as a negative number.
  const auto current = static_cast<std::int32_t>(config.BaudRate);
  if (current < 0) throw std::range_error("baud rate of the port out of range");
  const std::int32_t requested = Options.ReadBaudOption(current);
  if (requested < 0) throw std::range_error("baud rate out of range");
  config.BaudRate = static_cast<std::uint32_t>(requested);
}

}  // namespace ostrel
