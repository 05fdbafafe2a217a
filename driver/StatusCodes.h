#pragma once

#include <cstdint>
#include <string_view>

namespace ostrel {

// The outcome of start-up, as the handler's StatusCode holds it and the
// status report prints it. Every code but Stopped is set only while the code
// is still Unsettled, so the first failure of start-up is the one reported.
enum class TStatusCode : std::uint8_t {
  Executing = 0,
  HelpRequested = 1,
  QuitRequested = 2,
  // Set by the control window when another invocation's -quit arrives.
  Stopped = 3,
  CriticalSectionFailed = 11,
  MWconnFailed = 12,
  PortFailed = 13,
  GPSLogFolderFailed = 14,
  GPSLogFileFailed = 15,
  GPSFailed = 16,
  LogFolderFailed = 17,
  LogFileFailed = 18,
  MutexFailed = 19,
  WindowFailed = 20,
  Unsettled = 255,
};

// Sets the code unless start-up has settled one already.
inline void SettleStatus(TStatusCode& status, TStatusCode code) {
  if (status == TStatusCode::Unsettled) status = code;
}

// The status report's line for a code; a code without a line of its own
// (the unsettled one among them) is an unknown error.
inline std::string_view StatusLine(TStatusCode code) {
  switch (code) {
    case TStatusCode::Executing:
      return "INFO: EXECUTING";
    case TStatusCode::HelpRequested:
      return "INFO: HELP REQUESTED";
    case TStatusCode::QuitRequested:
      return "INFO: TERMINATION OF ANOTHER INSTANCE REQUESTED";
    // "COULT" is how the program has always reported these two.
    case TStatusCode::CriticalSectionFailed:
      return "ERROR: CRITICAL SECTION COULT NOT BE INITIALIZED";
    case TStatusCode::MWconnFailed:
      return "ERROR: MWconn ACCESS COULT NOT BE INITIALIZED";
    case TStatusCode::PortFailed:
      return "ERROR: COM-PORT COULD NOT BE INITIALIZED";
    case TStatusCode::GPSLogFolderFailed:
      return "ERROR: GPS-LOG-FOLDER COULD NOT BE ACCESSED";
    case TStatusCode::GPSLogFileFailed:
      return "ERROR: GPS-LOG-FILE COULD NOT BE ACCESSED";
    case TStatusCode::GPSFailed:
      return "ERROR: GPS COULD NOT BE INITIALIZED";
    case TStatusCode::LogFolderFailed:
      return "ERROR: LOG-FOLDER COULD NOT BE ACCESSED";
    case TStatusCode::LogFileFailed:
      return "ERROR: LOG-FILE COULD NOT BE ACCESSED";
    case TStatusCode::MutexFailed:
      return "ERROR: MUTEX COULD NOT BE INITIALIZED";
    case TStatusCode::WindowFailed:
      return "ERROR: WINDOWS COULD NOT BE INITIALIZED";
    case TStatusCode::Stopped:
    case TStatusCode::Unsettled:
      break;
  }
  return "ERROR: UNKNOWN ERROR";
}

}  // namespace ostrel
