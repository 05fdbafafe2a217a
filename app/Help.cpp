#include <string>

#include "app/Ostrel.h"

namespace ostrel {
namespace {

constexpr std::string_view kUsageGroups[] = {
    "[-a|-append] ",
    "[-g|-gpsonly] ",
    "[-h|-help] ",
    "[-l|-logalways] ",
    "[-n|-network] ",
    "[-q|-quit] ",
    "[-r|-readonly] ",
    "[-b|-baud BAUDRATE] ",
    "[-f|-file FILENAME] ",
    "[-i|-instance INSTANCENAME] ",
    "[-w|-writelog FILENAME] ",
    "-p|-port PORTNUMBER",
};

// Everything after the usage line.
constexpr std::string_view kHelpBody[] = {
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

}  // namespace

void WriteHelp(platform::Process& process, std::string_view programFileName) {
  process.WriteLine("HELP:");
  std::string usage = "> ";
  usage += programFileName;
  usage += ' ';
  for (std::string_view group : kUsageGroups) usage += group;
  process.WriteLine(usage);
  for (std::string_view line : kHelpBody) process.WriteLine(line);
}

}  // namespace ostrel
