// Start-up after the option stage: every resource the running handler needs,
// acquired in a fixed order, and the failure scopes that turn each way out of
// a failed start-up into its status code and release what was acquired.

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cmdline/LogFileName.h"
#include "driver/OstrelU.h"
#include "mwconn/MWpasU.h"

namespace ostrel {
namespace {

constexpr std::uint8_t kStatusUnsettled = 255;
constexpr std::uint8_t kStatusStarted = 0;
constexpr std::uint8_t kStatusCriticalSection = 11;
constexpr std::uint8_t kStatusMWconn = 12;
constexpr std::uint8_t kStatusPort = 13;
constexpr std::uint8_t kStatusGPSLogFolder = 14;
constexpr std::uint8_t kStatusGPSLogFile = 15;
constexpr std::uint8_t kStatusGPS = 16;
constexpr std::uint8_t kStatusLogFolder = 17;
constexpr std::uint8_t kStatusLogFile = 18;
constexpr std::uint8_t kStatusMutex = 19;
constexpr std::uint8_t kStatusWindow = 20;

// The failure scopes of start-up, innermost last. Each acquisition enters a
// scope that lasts to the end of start-up (or until Leave). When start-up is
// left without Commit, by an explicit failure or by an error unwinding, the
// open scopes are closed from the innermost outwards: each sets its code
// unless an earlier one is settled, and releases what it covers. So an
// unexpected error gets the code of the innermost open scope.
class TFailureScopes {
 public:
  using TRelease = std::function<void()>;

  explicit TFailureScopes(std::uint8_t& statusCode) : StatusCode_(statusCode) {
    // Entering a scope must not fail after its resource was acquired.
    Scopes_.reserve(8);
  }
  TFailureScopes(const TFailureScopes&) = delete;
  TFailureScopes& operator=(const TFailureScopes&) = delete;

  ~TFailureScopes() {
    if (Committed_) return;
    while (!Scopes_.empty()) {
      TScope scope = std::move(Scopes_.back());
      Scopes_.pop_back();
      Settle(scope.Code);
      if (!scope.Release) continue;
      try {
        scope.Release();
      } catch (...) {
        // The first code settled is the one reported; a release that fails
        // on the way out changes nothing about it.
      }
    }
  }

  void Enter(std::uint8_t code, TRelease release = {}) {
    Scopes_.push_back({code, std::move(release)});
  }

  // The innermost scope ends: what it covered has passed.
  void Leave() { Scopes_.pop_back(); }

  // An explicit check failed: the caller returns right after.
  void Fail(std::uint8_t code) { Settle(code); }

  // Start-up completed: nothing is released.
  void Commit() { Committed_ = true; }

 private:
  struct TScope {
    std::uint8_t Code;
    TRelease Release;
  };

  void Settle(std::uint8_t code) {
    if (StatusCode_ == kStatusUnsettled) StatusCode_ = code;
  }

  std::uint8_t& StatusCode_;
  std::vector<TScope> Scopes_;
  bool Committed_ = false;
};

}  // namespace

void TOstrelMessageHandler::RunResourceStage(std::int32_t portNumber) {
  TFailureScopes scopes(StatusCode);
  platform::FileSystem& files = Platform_.files;

  // 5. A failure while the lock itself is made leaves the code unsettled.
  RecordLock = std::make_unique<std::mutex>();
  scopes.Enter(kStatusCriticalSection, [this] { RecordLock.reset(); });

  // 6. MWconn's record, unless only positions are logged.
  if (!GPSOnly) {
    const std::string instance = Options.ReadInstanceOption();
    bool opened = false;
    if (MWconnRunning(Platform_.objects, instance)) {
      opened = OpenMWconnView(Platform_.objects, MWconnMapping, MWconnView, instance) != 0;
    }
    if (!opened) return scopes.Fail(kStatusMWconn);
  }
  scopes.Enter(kStatusMWconn, [this] {
    if (!GPSOnly) CloseMWconnView(MWconnMapping, MWconnView);
  });

  // 7. The port number is eight bits wide.
  if (portNumber > 255) return scopes.Fail(kStatusPort);
  Port = std::make_unique<TCOMport>(static_cast<std::uint8_t>(portNumber), Platform_.serial,
                                    &Process_);
  scopes.Enter(kStatusPort, [this] { Port.reset(); });

  // 8.
  Port->PurgeOnOpen = true;
  Port->FlushOnClose = true;
  Port->OnConfigure.Assign(this, &TOstrelMessageHandler::ConfigurePort);
  Port->SetReadOnly(Options.ReadReadOnlyOption());
  Port->ShowConfigDialog = false;
  Port->SetReceiving(true);

  // 9. ConfigurePort runs inside Open and prints the baud echo line. From here
  // on the reader runs; until step 12 it has nobody to deliver lines to.
  if (!Port->Open()) return scopes.Fail(kStatusPort);

  // 10.
  Decoder = std::make_unique<TGPSdata>();
  scopes.Enter(kStatusGPS, [this] {
    // Once bound (step 12) the port delivers its lines to the decoder, so its
    // reader is stopped before the decoder is freed.
    StopReception();
    if (GPSLogOpen) {
      GPSLogOpen = false;
      try {
        GPSLogFile.Close();
      } catch (...) {
        // Start-up has failed already; the decoder is freed all the same.
      }
    }
    Decoder.reset();
  });

  // 11. The GPS-log: each run adds a block that starts with a braced line.
  const std::string gpsLogName = Options.ReadWriteLogOption();
  if (!gpsLogName.empty()) {
    if (!EnsureFileFolder(files, gpsLogName)) return scopes.Fail(kStatusGPSLogFolder);
    // One file for both logs would have each overwrite the other's lines.
    // The GPS-log gives way, refused like a file that cannot be opened, before
    // either log is touched. A default output log is always a new file.
    const std::optional<std::string> logName = Options.GivenFileName();
    if (logName && files.SameFile(gpsLogName, *logName)) return scopes.Fail(kStatusGPSLogFile);
    GPSLogFile.Bind(files, gpsLogName);
    scopes.Enter(kStatusGPSLogFile, [this] { GPSLogFile.Close(); });
    if (files.FileExists(gpsLogName)) {
      GPSLogFile.OpenAppend();
      GPSLogFile.WriteLine("");
    } else {
      GPSLogFile.OpenCreate();
    }
    // Reaches the disk with the first received line or at the close.
    GPSLogFile.WriteLine("{" + DateTimeText() + "}");
    GPSLogOpen = true;
    scopes.Leave();
  }

  // 12.
  Decoder->SetCOMport(Port.get());
  Decoder->AcceptBadChecksum = false;
  TPositionLog* const recorder = this;
  Decoder->OnReceive.Assign(recorder, &TPositionLog::HandleReceive);
  Decoder->OnRMC.Assign(recorder, &TPositionLog::HandleRMC);
  Decoder->OnChecksumError.Assign(recorder, &TPositionLog::HandleChecksumError);
  Decoder->CheckChecksum = true;

  // 13. The output log: created with its header line, or appended to as it is.
  const std::string logName = Options.ReadFileOption();
  if (!EnsureFileFolder(files, logName)) return scopes.Fail(kStatusLogFolder);
  LogFile.Bind(files, logName);
  // Releases nothing: a file left open by a failed header line is closed with
  // the handler.
  scopes.Enter(kStatusLogFile);
  if (Options.ReadAppendOption()) {
    LogFile.OpenAppend();
  } else {
    LogFile.OpenCreate();
    LogFile.WriteLine(LogHeaderLine());
    LogFile.Flush();
  }
  scopes.Leave();
  scopes.Enter(kStatusLogFile, [this] { LogFile.Close(); });

  // 14.
  MutexHandle = CreateInstanceMutex(Port->PortNumber());
  if (!MutexHandle) return scopes.Fail(kStatusMutex);
  scopes.Enter(kStatusMutex, [this] { MutexHandle.reset(); });

  // 15. The title is what -quit looks for; whether it could be set is not
  // examined (a window without it is simply never found).
  WindowHandle = CreateControlWindow();
  if (!WindowHandle) return scopes.Fail(kStatusWindow);
  WindowHandle->SetTitle(ControlWindowTitle(Port->PortNumber()));

  // 16.
  if (StatusCode == kStatusUnsettled) StatusCode = kStatusStarted;
  scopes.Commit();
}

// "Ostrel(GPS only)", or "Ostrel(UMTS: <network name>)" with MWconn's record.
std::string TOstrelMessageHandler::LogHeaderLine() const {
  if (GPSOnly) return "Ostrel(GPS only)";
  // A record that cannot be read gives the type "unknown" and no name.
  TMWconnRecord record;
  record.Read(*MWconnView);
  // MWconn's name may hold any byte: a line break in it must not make a line
  // of its own ahead of the records.
  return MaskControlCharacters("Ostrel(" +
                               std::string(NetworkTypeName(NetworkTypeOf(record.NetworkType()))) +
                               ": " + record.NetworkName() + ")");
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
