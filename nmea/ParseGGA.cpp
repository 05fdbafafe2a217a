#include "nmea/GPSdataU.h"
#include "nmea/SentenceFields.h"

namespace ostrel {

// $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
void TGPSdata::ParseGGA(const void*, std::string_view talker, TFields fields,
                        std::string_view checksum) {
  if (!OnGGA.Assigned()) return;
  const TFieldReader field(fields);
  const TGGAdata record{
      .Address = field[0],
      .UTCTime = field[1],
      .Latitude = field[2],
      .NorthSouth = field[3],
      .Longitude = field[4],
      .EastWest = field[5],
      .FixQuality = field[6],
      .SatellitesUsed = field[7],
      .HDOP = field[8],
      .Altitude = field[9],
      .AltitudeUnit = field[10],
      .GeoidSeparation = field[11],
      .GeoidSeparationUnit = field[12],
      .DGPSAge = field[13],
      .DGPSStationID = field[14],
      .Checksum = checksum,
  };
  OnGGA.Raise(*this, talker, record);
}

}  // namespace ostrel
