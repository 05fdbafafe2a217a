// Shutdown: releases what a completed start-up acquired, in a fixed order.

#include <chrono>
#include <exception>
#include <string>

#include "driver/OstrelU.h"
#include "mwconn/MWpasU.h"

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

  WindowHandle.reset();
  MutexHandle.reset();

  // A destructor cannot pass errors on: a log file that cannot be flushed or
  // closed is reported on standard error, and shutdown goes on.
  try {
    LogFile.Flush();
  } catch (const std::exception& error) {
    ReportShutdownError(std::string("the output log could not be written: ") + error.what());
  }
  try {
    LogFile.Close();
  } catch (const std::exception& error) {
    ReportShutdownError(std::string("the output log could not be closed: ") + error.what());
  }

  Decoder.reset();

  if (GPSLogOpen) {
    GPSLogOpen = false;
    try {
      GPSLogFile.Flush();
    } catch (const std::exception& error) {
      ReportShutdownError(std::string("the GPS-log could not be written: ") + error.what());
    }
    try {
      GPSLogFile.Close();
    } catch (const std::exception& error) {
      ReportShutdownError(std::string("the GPS-log could not be closed: ") + error.what());
    }
  }

  Port.reset();
  // No reader is left that could read MWconn's record.
  if (!GPSOnly) CloseMWconnView(MWconnMapping, MWconnView);
  RecordLock.reset();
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
    Process_.WriteErrorLine("Ostrel: " + std::string(what));
  } catch (...) {
    // Nothing is left to report with.
  }
}

}  // namespace ostrel
