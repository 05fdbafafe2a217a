#pragma once

#include <string>
#include <vector>

namespace ostrel::test {

inline std::vector<std::string> ExpectedBanner() {
  return {
      "Ostrel 0.5.0c [COMport 1.3c release (31.03.2009)]",
      "Copyright (C) 2009-2026 the Ostrel developers",
      "",
      "USING:",
      "COMport 1.3c [write release (10.11.2008)]",
      "GPSdata 1.5c [$--ZDA release (10.11.2008)]",
      "MWpas 1.5.0c [MWCONN_PATH release (31.03.2009)]",
      "",
      "(compatible with MWconn 4.1 to 5.0)",
      "",
  };
}

// The help text, word for word, for a program file of the given name.
inline std::vector<std::string> ExpectedHelp(const std::string& programFileName) {
  return {
      "HELP:",
      "> " + programFileName +
          " [-a|-append] [-g|-gpsonly] [-h|-help] [-l|-logalways] [-n|-network] [-q|-quit] "
          "[-r|-readonly] [-b|-baud BAUDRATE] [-f|-file FILENAME] [-i|-instance INSTANCENAME] "
          "[-w|-writelog FILENAME] -p|-port PORTNUMBER",
      "",
      "[-a|-append]:",
      "  Append data instead of recreating log file.",
      "  FILE operand has to be set (set file must exist).",
      "",
      "[-g|-gpsonly]:",
      "  Only log GPS position data.",
      "  Reduces logging output from a 5-tupel to a 4-tupel.",
      "",
      "[-h|-help]:",
      "  Show this help.",
      "",
      "[-l|-logalways]:",
      "  Save every log entry even if the data (except the time) have not changed.",
      "",
      "[-n|-network]:",
      "  Additionally log network positioning information (PLMN, LAC, CID).",
      "  Enhances logging output from a 5-tupel to an 8-tupel.",
      "",
      "[-q|-quit]:",
      "  Terminate another instance which listens on the given port number.",
      "",
      "[-r|-readonly]:",
      "  Open COM port in read-only mode.",
      "",
      "[-b|-baud BAUDRATE]:",
      "  Set baud rate of COM port to given value.",
      "",
      "[-f|-file FILENAME]:",
      "  Set log file name to given value.",
      "  If this is not set, the log is written to: logs\\DATE_TIME.log",
      "",
      "[-i|-instance INSTANCENAME]:",
      "  Set the instance name of the preferred MWconn instance (since MWconn 4.5).",
      "",
      "[-w|-writelog FILENAME]:",
      "  Set GPS-log file name to given value.",
      "  If this is not set, no GPS-log is going to be written.",
      "",
      "-p|-port PORTNUMBER:",
      "  Set COM port number of GPS receiver.",
      "",
      "This program collects GPS information and combines them with the current GPRS or UMTS "
      "signal strength.",
      "The GPS data are read directly from an attached GPS receiver.",
      "A GPS receiver that supports the NMEA 0183 format is required.",
      "The GPRS/UMTS signal strength is read from Dalbern's MWconn application.",
      "",
      "The application outputs data in the following form:",
      "{DATE;TIME;LATITUDE;LONGITUDE;SIGNALSTRENGTH}",
      "",
      "If the GPSONLY operand is set, the output is in this form:",
      "{DATE;TIME;LATITUDE;LONGITUDE}",
      "",
      "If the NETWORK operand is set, the output is in this form:",
      "{DATE;TIME;LATITUDE;LONGITUDE;SIGNALSTRENGTH;PLMN;LAC;CID}",
      "",
      "DATE           is UTC",
      "TIME           is UTC",
      "LATITUDE       is followed by N(orth) or S(outh)",
      "LONGITUDE      is followed by E(ast) or W(est)",
      "SIGNALSTRENGTH is in DBM",
      "PLMN           is the Public Land Mobile Network number",
      "LAC            is the Location Area Code",
      "CID            is the Cell IDentifier",
      "",
  };
}

}  // namespace ostrel::test
