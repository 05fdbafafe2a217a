// Reception: the reader thread's start and stop, and the framing of the
// received bytes into lines.
#include <string>

#include "serial/COMportThread.h"
#include "serial/COMportU.h"

namespace ostrel {

void TCOMport::StartReader() {
  if (Reader_) return;
  Reader_ = std::make_unique<TCOMportThread>();
  Reader_->Handle = Device_.get();
  Reader_->OnChar.Assign(this, &TCOMport::ReceiveChar);
  Reader_->OnError.Assign(this, &TCOMport::ReportReaderError);
  Reader_->OnReopen.Assign(this, &TCOMport::DropUnfinishedLine);
  // The separator may have changed while reception was off.
  SeparatorSearchFrom_ = 0;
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

void TCOMport::ReceiveChar(TCOMportThread&, std::uint8_t byte) {
  // Bytes that nobody receives are not kept for a later receiver either.
  if (!OnData.Assigned()) return;
  const char c = static_cast<char>(byte);
  if (LineSeparator.empty()) {
    OnData.Raise(*this, std::string_view(&c, 1));
    return;
  }
  ReceiveLineChar(c);
}

// A line ends only at the whole separator: with CR LF, a CR alone stays part
// of the line and LF CR ends nothing.
void TCOMport::ReceiveLineChar(char c) {
  LineBuffer_.push_back(c);
  const std::size_t separatorLength = LineSeparator.size();
  for (;;) {
    const std::size_t at = LineBuffer_.find(LineSeparator, SeparatorSearchFrom_);
    if (at == std::string::npos) break;
    SeparatorSearchFrom_ = 0;
    if (SkippingOverlongLine_) {
      SkippingOverlongLine_ = false;
      LineBuffer_.erase(0, at + separatorLength);
      continue;
    }
    // Taken out of the buffer before delivery, as a receiver that raises an
    // error must not get the same line again when the port is closed.
    std::string line = LineBuffer_.substr(0, at);
    LineBuffer_.erase(0, at + separatorLength);
    OnData.Raise(*this, line);
  }
  // No separator starts at or before size - length; only a new byte can
  // complete one.
  SeparatorSearchFrom_ =
      LineBuffer_.size() >= separatorLength ? LineBuffer_.size() - separatorLength + 1 : 0;
  const std::size_t limit = SkippingOverlongLine_ ? 0 : MaxLineLength;
  if (LineBuffer_.size() > limit + separatorLength - 1) DiscardOverlongLine();
}

// Keeps only the bytes that may begin the separator which ends the line.
void TCOMport::DiscardOverlongLine() {
  const std::size_t keep = LineSeparator.size() - 1;
  LineBuffer_.erase(0, LineBuffer_.size() - keep);
  SeparatorSearchFrom_ = 0;
  SkippingOverlongLine_ = true;
}

// The start of a line from a device that has gone never gets its end: joined
// to the first line of the device that took its place, it would spoil that
// line too.
void TCOMport::DropUnfinishedLine(TCOMportThread&) {
  LineBuffer_.clear();
  SeparatorSearchFrom_ = 0;
  SkippingOverlongLine_ = false;
}

void TCOMport::DeliverRestOnClose() {
  // The end of a dropped over-long line is not a line of its own.
  if (LineBuffer_.empty() || !FlushOnClose || SkippingOverlongLine_ || !OnData.Assigned()) {
    return;
  }
  const std::string rest = std::move(LineBuffer_);
  LineBuffer_.clear();
  OnData.Raise(*this, rest);
}

void TCOMport::ReportReaderError(TCOMportThread&, std::string_view error) {
  ReportError("reception stopped", error);
}

}  // namespace ostrel
