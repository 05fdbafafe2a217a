#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/Event.h"
#include "platform/Process.h"
#include "platform/Serial.h"
#include "serial/ByteReceiver.h"
#include "serial/LineFramer.h"

namespace ostrel {

class TCOMportThread;

// One serial (COM) port of the system, chosen by its number. Reception runs
// on a reader thread of its own that delivers CR LF-terminated lines through
// OnData. Close and SetReceiving(false) wait for that thread to end, so the
// receiver of OnData must not call them.
class TCOMport : private TByteReceiver {
 public:
  using TDataEvent = TEvent<TCOMport&, std::string_view>;
  using TConfigureEvent =
      TEvent<TCOMport&, platform::SerialDevice&, platform::CommConfig&, platform::CommTimeouts&>;
  using TReportEvent = TEvent<TCOMport&, std::string_view>;

  // The longest line delivered, without its separator; a longer one is
  // dropped whole and the line after it delivered as usual.
  static constexpr std::size_t MaxLineLength = TLineFramer::DefaultMaxLineLength;

  // errorOutput receives the port's lines for standard error (why the
  // reader ended, settings put back) while OnReport is not assigned.
  TCOMport(std::uint8_t portNumber, platform::SerialDevices& devices,
           platform::Process& errorOutput);
  TCOMport(const TCOMport&) = delete;
  TCOMport& operator=(const TCOMport&) = delete;
  virtual ~TCOMport();

  bool Open();
  bool Close();
  bool IsOpen() const;
  bool Purge(std::int32_t flags);
  void SetConfig(const platform::CommConfig& config);
  void SetTimeouts(const platform::CommTimeouts& timeouts);
  void SetReadOnly(bool value);
  void SetReceiving(bool value);
  bool OpenDevice(std::string_view deviceName);
  bool CloseDevice();

  std::uint8_t PortNumber() const { return PortNumber_; }
  // Why the last Open or OpenDevice that failed to open the device failed.
  const platform::Failure& OpenFailure() const { return OpenFailure_; }
  bool ReadOnly() const { return ReadOnly_; }
  bool Receiving() const { return Receiving_; }
  const platform::CommConfig& Config() const { return Config_; }
  const platform::CommTimeouts& Timeouts() const { return Timeouts_; }

  // Assigned directly by the owner.
  bool PurgeOnClose = false;
  bool PurgeOnOpen = true;
  bool FlushOnClose = false;
  bool ShowConfigDialog = true;
  // Taken when reception starts.
  std::string LineSeparator = "\r\n";
  // How often the reader looks whether another program changed the line's
  // settings, and puts them back; taken when reception starts.
  std::chrono::milliseconds SettingsCheck = std::chrono::seconds(1);
  TDataEvent OnData;
  TConfigureEvent OnConfigure;
  // Takes each line the port has to say on standard error, on the thread
  // that says it, the reader's among them: an owner whose reader must never
  // wait for a terminal hands them to a queue. Must not raise an error.
  // Unassigned, errorOutput writes the line at once.
  TReportEvent OnReport;

 private:
  friend class TCOMportThread;
  void StartReader();
  void StopReader();
  void ReceiveByte(std::uint8_t byte) override;
  void DropUnfinishedLine(TCOMportThread& sender);
  void ReportReaderError(TCOMportThread& sender, std::string_view error);
  void ReportSettingsRestored(TCOMportThread& sender);
  void ReportError(std::string_view what, std::string_view error) noexcept;
  void Report(const std::string& line) noexcept;
  void DeliverRestOnClose();
  void FailAfterOpen(std::string_view deviceName, std::string_view what);

  platform::SerialDevices& Devices_;
  platform::Process& ErrorOutput_;
  std::unique_ptr<platform::SerialDevice> Device_;  // Handle: null while closed
  platform::Failure OpenFailure_;
  platform::CommConfig Config_;
  platform::CommTimeouts Timeouts_;
  // The received bytes not yet delivered as a line; the reader's while it
  // runs, the owner's otherwise.
  TLineFramer LineBuffer_;
  std::uint8_t PortNumber_;
  bool ReadOnly_ = false;
  std::unique_ptr<TCOMportThread> Reader_;
  bool Receiving_ = false;
  // The reader's once it runs; cleared by Open.
  bool SettingsRestoredSaid_ = false;
};

}  // namespace ostrel
