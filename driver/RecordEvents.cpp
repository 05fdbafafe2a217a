// The decoder's events: the run-state flags decide whether anything is
// written, the record writer writes it.

#include <atomic>

#include "driver/OstrelU.h"

namespace ostrel {
namespace {

// Sets the flag for the lifetime of the scope, whichever way it is left;
// shutdown waits for it to clear before it closes the logs.
class TBusyScope {
 public:
  explicit TBusyScope(std::atomic<bool>& busy) : Busy_(busy) { Busy_ = true; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;
  ~TBusyScope() { Busy_ = false; }

 private:
  std::atomic<bool>& Busy_;
};

}  // namespace

// Sentences that arrive while start-up still runs, or after a stop was
// requested, make no record. Busy is set before the record lock is taken and
// cleared after it is left.
void TOstrelMessageHandler::HandleRMC(TGPSdata&, std::string_view, const TRMCdata& record) {
  if (!Running || StopRequested) return;
  const TBusyScope busy(Busy);
  Recorder.WriteRecord(
      record, TRecordOptions{.GPSOnly = GPSOnly, .LogAlways = LogAlways, .Network = Network});
}

// Lines that arrive while start-up still runs are neither logged nor echoed;
// after a stop request they still are, until the port is closed.
void TOstrelMessageHandler::HandleReceive(TGPSdata&, std::string_view line) {
  if (!Running) return;
  Recorder.LogReceivedLine(line);
}

void TOstrelMessageHandler::HandleChecksumError(TGPSdata&, std::string_view line) {
  if (!Running) return;
  Recorder.EchoChecksumError(line);
}

}  // namespace ostrel
