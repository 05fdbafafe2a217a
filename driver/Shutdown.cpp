// Shutdown: releases what a completed start-up acquired, in a fixed order.

#include <chrono>
#include <exception>
#include <string>

#include "driver/OstrelU.h"

namespace ostrel {
namespace {

// Busy is cleared by the delivering thread, which cannot wake the main
// thread's message wait; so the wait is cut short to look at it again.
constexpr std::chrono::milliseconds kBusyLookAgain{10};

}  // namespace

TOstrelMessageHandler::~TOstrelMessageHandler() {
  // A handler whose start-up failed has released everything already.
  if (!Port || !Decoder) return;

  // On the program's path the stop message has closed the port. Should the
  // handler go while the port still receives (an error between start-up and
  // the run loop), the reader is stopped first: below, the log files close
  // and the decoder, the port's receiver, is freed.
  StopReception();

  try {
    WaitWhileBusy();
  } catch (const std::exception& error) {
    ReportShutdownError(std::string("waiting for the last record failed: ") + error.what());
  }

  // The instance objects go first: from now on no -quit finds this instance.
  WindowHandle.reset();
  MutexHandle.reset();

  // A destructor cannot pass errors on: a log file that cannot be flushed or
  // closed is reported on standard error, and shutdown goes on.
  const TRecordWriter::TErrorReport report = [this](std::string_view what) {
    ReportShutdownError(what);
  };
  Recorder.CloseOutputLog(report);
  Decoder.reset();
  Recorder.CloseGPSLog(report);
  Port.reset();
  PortDevices.reset();
  // No reader is left that could read MWconn's record.
  Recorder.UseMWconnView(nullptr);
  MWconn.Close();
  Recorder.ReleaseRecordLock();
}

// Waits until no record is being written, dispatching this thread's messages
// meanwhile, without using the processor.
void TOstrelMessageHandler::WaitWhileBusy() {
  platform::WindowSystem& windows = Platform_.windows;
  while (Busy) {
    if (windows.DispatchOneMessage()) continue;
    windows.WaitForMessage(kBusyLookAgain);
  }
}

// Closes the port if it is still open, which ends its reader, and unbinds its
// receiver: after this no line reaches the decoder, which may then be freed.
void TOstrelMessageHandler::StopReception() noexcept {
  if (!Port) return;
  try {
    if (Port->IsOpen()) Port->Close();
  } catch (const std::exception& error) {
    ReportShutdownError(std::string("closing the port failed: ") + error.what());
  } catch (...) {
    ReportShutdownError("closing the port failed");
  }
  // A Close that failed while delivering the last line may have kept it; the
  // port's own destructor must not deliver it to a freed decoder.
  Port->OnData.Clear();
}

void TOstrelMessageHandler::ReportShutdownError(std::string_view what) noexcept {
  try {
    SayOnStandardError("Ostrel: " + std::string(what));
  } catch (...) {
    // Nothing is left to report with.
  }
}

// Once the console's queue has ended, only the main thread is left to say
// anything, and it writes at once.
void TOstrelMessageHandler::SayOnStandardError(std::string_view line) noexcept {
  try {
    if (Recorder.Console().PostError(std::string(line))) return;
  } catch (...) {
    // No memory for the queue's copy: said at once below.
  }
  Platform_.process.WriteErrorLine(line);
}

void TOstrelMessageHandler::ReportPortLine(TCOMport&, std::string_view line) {
  SayOnStandardError(line);
}

}  // namespace ostrel
