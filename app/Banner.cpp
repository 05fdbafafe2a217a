#include <string>

#include "app/Ostrel.h"

namespace ostrel {

std::string VersionText(std::uint16_t version) {
  return std::to_string(version >> 8) + "." + std::to_string(version & 0xFF);
}

void WriteBanner(platform::Process& process) {
  process.WriteLine("Ostrel 0.5.0c [COMport 1.3c release (31.03.2009)]");
  process.WriteLine("Copyright (C) 2009-2026 the Ostrel developers");
  process.WriteLine("");
  process.WriteLine("USING:");
  process.WriteLine("COMport 1.3c [write release (10.11.2008)]");
  process.WriteLine("GPSdata 1.5c [$--ZDA release (10.11.2008)]");
  process.WriteLine("MWpas 1.5.0c [MWCONN_PATH release (31.03.2009)]");
  process.WriteLine("");
  process.WriteLine("(compatible with MWconn " + VersionText(1025) + " to " + VersionText(1280) +
                    ")");
  process.WriteLine("");
}

std::string_view StatusLine(std::uint8_t statusCode) {
  switch (statusCode) {
    case 0:
      return "INFO: EXECUTING";
    case 1:
      return "INFO: HELP REQUESTED";
    case 2:
      return "INFO: TERMINATION OF ANOTHER INSTANCE REQUESTED";
    // "COULT" is how the program has always reported these two.
    case 11:
      return "ERROR: CRITICAL SECTION COULT NOT BE INITIALIZED";
    case 12:
      return "ERROR: MWconn ACCESS COULT NOT BE INITIALIZED";
    case 13:
      return "ERROR: COM-PORT COULD NOT BE INITIALIZED";
    case 14:
      return "ERROR: GPS-LOG-FOLDER COULD NOT BE ACCESSED";
    case 15:
      return "ERROR: GPS-LOG-FILE COULD NOT BE ACCESSED";
    case 16:
      return "ERROR: GPS COULD NOT BE INITIALIZED";
    case 17:
      return "ERROR: LOG-FOLDER COULD NOT BE ACCESSED";
    case 18:
      return "ERROR: LOG-FILE COULD NOT BE ACCESSED";
    case 19:
      return "ERROR: MUTEX COULD NOT BE INITIALIZED";
    case 20:
      return "ERROR: WINDOWS COULD NOT BE INITIALIZED";
    default:
      return "ERROR: UNKNOWN ERROR";
  }
}

}  // namespace ostrel
