// Reception: the reader thread's start and stop, and the framing of the
// received bytes into lines.
#include <string>
#include <string_view>

#include "serial/COMportThread.h"
#include "serial/COMportU.h"

namespace ostrel {

void TCOMport::StartReader() {
  if (Reader_) return;
  Reader_ = std::make_unique<TCOMportThread>();
  Reader_->Handle = Device_.get();
  Reader_->Receiver = this;
  Reader_->OnError.Assign(this, &TCOMport::ReportReaderError);
  Reader_->OnReopen.Assign(this, &TCOMport::DropUnfinishedLine);
  Reader_->OnSettingsRestored.Assign(this, &TCOMport::ReportSettingsRestored);
  Reader_->SettingsCheck = SettingsCheck;
  // The separator may have changed while reception was off.
  LineBuffer_.SetSeparator(LineSeparator);
  try {
    Reader_->Start();
  } catch (...) {
    // The port stays open and receives nothing.
    StopReader();
  }
}

// Waits until the reader has ended: its pending read is cancelled, and a
// delivery in progress completes first.
void TCOMport::StopReader() {
  if (!Reader_) return;
  Reader_->Terminate();
  Reader_.reset();
}

void TCOMport::ReceiveByte(std::uint8_t byte) {
  // Bytes that nobody receives are not kept for a later receiver either.
  if (!OnData.Assigned()) return;
  LineBuffer_.PushByte(static_cast<char>(byte),
                       [this](std::string_view line) { OnData.Raise(*this, line); });
}

// The start of a line from a device that has gone never gets its end: joined
// to the first line of the device that took its place, it would spoil that
// line too.
void TCOMport::DropUnfinishedLine(TCOMportThread&) {
  LineBuffer_.Clear();
}

void TCOMport::DeliverRestOnClose() {
  const std::string_view rest = LineBuffer_.TakeRest();
  if (rest.empty() || !FlushOnClose || !OnData.Assigned()) return;
  OnData.Raise(*this, rest);
}

void TCOMport::ReportReaderError(TCOMportThread&, std::string_view error) {
  ReportError("reception stopped", error);
}

// Said once for each opening: something that keeps changing them (a prober
// that comes back every few minutes) would otherwise fill standard error,
// and once known there is nothing more to tell.
void TCOMport::ReportSettingsRestored(TCOMportThread& sender) {
  if (SettingsRestoredSaid_) return;
  SettingsRestoredSaid_ = true;
  const std::string name = sender.Handle->SystemName();
  Report("Serial port COM" + std::to_string(PortNumber_) + ": the settings of " +
         (name.empty() ? std::string("the port") : name) +
         " were changed by another program; raw reception restored");
}

}  // namespace ostrel
