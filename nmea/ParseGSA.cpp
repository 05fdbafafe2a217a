#include "nmea/GPSdataU.h"
#include "nmea/SentenceFields.h"

namespace ostrel {

// $GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39
void TGPSdata::ParseGSA(const void*, std::string_view talker, TFields fields,
                        std::string_view checksum) {
  if (!OnGSA.Assigned()) return;
  const TFieldReader field(fields);
  const TGSAdata record{
      .Address = field[0],
      .SelectionMode = field[1],
      .FixType = field[2],
      .SatelliteID1 = field[3],
      .SatelliteID2 = field[4],
      .SatelliteID3 = field[5],
      .SatelliteID4 = field[6],
      .SatelliteID5 = field[7],
      .SatelliteID6 = field[8],
      .SatelliteID7 = field[9],
      .SatelliteID8 = field[10],
      .SatelliteID9 = field[11],
      .SatelliteID10 = field[12],
      .SatelliteID11 = field[13],
      .SatelliteID12 = field[14],
      .PDOP = field[15],
      .HDOP = field[16],
      .VDOP = field[17],
      .Checksum = checksum,
  };
  OnGSA.Raise(*this, talker, record);
}

}  // namespace ostrel
