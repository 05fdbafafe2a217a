#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "DateTime.h"

namespace ostrel::map {

// What the header line "Ostrel(...)" says the radio values are.
enum class NetworkType { Unknown, GpsOnly, Gprs, Umts };

// The header line of a newly made log:
//   Ostrel(GPS only)
//   Ostrel(UMTS: Corpus Net)      network type, ": ", network name
struct LogHeader {
  NetworkType network = NetworkType::Unknown;
  std::string networkName;
};

// One position record of an output log, in one of its three layouts:
//   {23.03.94;12:35:19;4807.038N;01131.000E}                        4 columns
//   {23.03.94;12:35:19;4807.038N;01131.000E;-85}                    5 columns
//   {23.03.94;12:35:19;4807.038N;01131.000E;-85;26201;4711;12345}   8 columns
//    DATE     TIME     LATITUDE  LONGITUDE  SIGNAL PLMN LAC CID
struct LogRecord {
  std::size_t line = 0;  // counted from 1 in its file
  int columns = 0;       // 4, 5 or 8
  // The first record of a file, and one after a header line, a change of
  // layout or a step back in time, begins a new run of the program.
  bool startsRun = false;
  // Unknown for a record written without a date or time ("..;00:10:53" from
  // an RMC sentence cut before its checksum): such a record counts in the
  // class shares and cells but in no time span, gap or time axis.
  std::optional<UtcTime> time;
  std::int64_t seconds = 0;  // `time` as seconds since 1970; 0 without
  // False for a record with both position columns empty: it counts in the
  // class shares and cells but in no distance, and has no place on a map.
  bool hasPosition = true;
  double latitude = 0;   // decimal degrees, south negative
  double longitude = 0;  // decimal degrees, west negative
  std::optional<int> signalDbm;
  // MWconn's texts as the log holds them (8-bit, possibly empty).
  std::string plmn, lac, cid;
};

}  // namespace ostrel::map
