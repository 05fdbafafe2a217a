#include "nmea/GPSdataU.h"
#include "nmea/SentenceFields.h"

namespace ostrel {

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
// A navigational status field after ModeIndicator (NMEA 4.1) is dropped.
void TGPSdata::ParseRMC(const void*, std::string_view talker, TFields fields,
                        std::string_view checksum) {
  if (!OnRMC.Assigned()) return;
  const TFieldReader field(fields);
  const TRMCdata record{
      .Address = field[0],
      .UTCTime = field[1],
      .Status = field[2],
      .Latitude = field[3],
      .NorthSouth = field[4],
      .Longitude = field[5],
      .EastWest = field[6],
      .SpeedKnots = field[7],
      .CourseTrue = field[8],
      .Date = field[9],
      .MagneticVariation = field[10],
      .VariationEastWest = field[11],
      .ModeIndicator = field[12],
      .Checksum = checksum,
  };
  OnRMC.Raise(*this, talker, record);
}

}  // namespace ostrel
