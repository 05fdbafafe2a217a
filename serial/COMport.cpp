// Opening, configuring and closing the port. Reception is in COMportReception.cpp.
#include <exception>
#include <string>

#include "serial/COMportThread.h"
#include "serial/COMportU.h"

namespace ostrel {

namespace {

constexpr std::uint32_t kPurgeAll = platform::kPurgeTxAbort | platform::kPurgeRxAbort |
                                    platform::kPurgeTxClear | platform::kPurgeRxClear;

}  // namespace

TCOMport::TCOMport(std::uint8_t portNumber, platform::SerialDevices& devices,
                   platform::Process& errorOutput)
    : Devices_(devices), ErrorOutput_(errorOutput), PortNumber_(portNumber) {}

// A destructor cannot pass on an error that the receiver of the rest of the
// line raises, so it is reported like one that ends the reader.
TCOMport::~TCOMport() {
  try {
    Close();
  } catch (const std::exception& error) {
    ReportError("last line lost", error.what());
  } catch (...) {
    ReportError("last line lost", "unknown error");
  }
}

bool TCOMport::Open() {
  if (IsOpen()) return false;
  const std::string number = std::to_string(PortNumber_);
  if (!OpenDevice("\\\\.\\COM" + number)) return false;
  LineBuffer_.Clear();
  SettingsRestoredSaid_ = false;
  if (ShowConfigDialog) Device_->ShowConfigDialog("COM" + number, Config_);
  // An error from the owner's handler leaves the port open, unconfigured and
  // without a reader; the owner then frees the port, which closes it.
  OnConfigure.Raise(*this, *Device_, Config_, Timeouts_);
  SetConfig(Config_);
  SetTimeouts(Timeouts_);
  if (Receiving_) StartReader();
  return true;
}

bool TCOMport::OpenDevice(std::string_view deviceName) {
  if (IsOpen()) return false;
  Device_ = Devices_.Open(deviceName, ReadOnly_, OpenFailure_);
  if (!Device_) return false;
  if (PurgeOnOpen && !Purge(-1)) {
    FailAfterOpen(deviceName, "its buffers could not be cleared");
    return false;
  }
  if (Device_->GetConfig(Config_) && Device_->GetTimeouts(Timeouts_)) return true;
  FailAfterOpen(deviceName, "its settings could not be read");
  return false;
}

// The device opened but cannot serve as a port.
void TCOMport::FailAfterOpen(std::string_view deviceName, std::string_view what) {
  std::string path = Device_->SystemName();
  if (path.empty()) path = deviceName;
  OpenFailure_ = platform::Failure{platform::FailureKind::Other, std::string(what), path, {}};
  CloseDevice();
}

bool TCOMport::Close() {
  if (!IsOpen()) return false;
  if (Receiving_) StopReader();
  // The rest of the line goes to a receiver that may raise an error; the
  // port ends closed all the same, and the error then reaches the caller.
  struct CloseAfterwards {
    TCOMport& port;
    bool closed = false;
    ~CloseAfterwards() {
      if (!closed) Finish();
    }
    bool Finish() {
      closed = true;
      port.LineBuffer_.Clear();
      if (port.PurgeOnClose && port.IsOpen()) port.Device_->Purge(kPurgeAll);
      return port.CloseDevice();
    }
  } closeAfterwards{*this};
  DeliverRestOnClose();
  return closeAfterwards.Finish();
}

bool TCOMport::CloseDevice() {
  if (!Device_) return false;
  const bool closed = Device_->Close();
  Device_.reset();
  return closed;
}

bool TCOMport::IsOpen() const {
  return Device_ != nullptr;
}

bool TCOMport::Purge(std::int32_t flags) {
  if (!IsOpen()) return false;
  return Device_->Purge(flags < 0 ? kPurgeAll : static_cast<std::uint32_t>(flags));
}

void TCOMport::SetConfig(const platform::CommConfig& config) {
  Config_ = config;
  if (IsOpen()) Device_->SetConfig(Config_);
}

void TCOMport::SetTimeouts(const platform::CommTimeouts& timeouts) {
  Timeouts_ = timeouts;
  if (IsOpen()) Device_->SetTimeouts(Timeouts_);
}

void TCOMport::SetReadOnly(bool value) {
  if (!IsOpen()) ReadOnly_ = value;
}

void TCOMport::SetReceiving(bool value) {
  if (value == Receiving_) return;
  if (!value) {
    StopReader();
  } else if (IsOpen()) {
    StartReader();
  }
  Receiving_ = value;
}

// One line on standard error, e.g. "Serial port COM3: reception stopped: disk full".
void TCOMport::ReportError(std::string_view what, std::string_view error) noexcept {
  try {
    Report("Serial port COM" + std::to_string(PortNumber_) + ": " + std::string(what) + ": " +
           std::string(error));
  } catch (...) {
    // Out of memory while building the line: nothing more can be said.
  }
}

void TCOMport::Report(const std::string& line) noexcept {
  try {
    if (OnReport.Raise(*this, line)) return;
  } catch (...) {
    // A receiver that broke its promise: the line still gets out below.
  }
  ErrorOutput_.WriteErrorLine(line);
}

}  // namespace ostrel
