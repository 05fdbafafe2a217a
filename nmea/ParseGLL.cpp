#include "nmea/GPSdataU.h"
#include "nmea/SentenceFields.h"

namespace ostrel {

// $GPGLL,4916.45,N,12311.12,W,225444,A,A*5C
void TGPSdata::ParseGLL(const void*, std::string_view talker, TFields fields,
                        std::string_view checksum) {
  if (!OnGLL.Assigned()) return;
  const TFieldReader field(fields);
  const TGLLdata record{
      .Address = field[0],
      .Latitude = field[1],
      .NorthSouth = field[2],
      .Longitude = field[3],
      .EastWest = field[4],
      .UTCTime = field[5],
      .Status = field[6],
      .ModeIndicator = field[7],
      .Checksum = checksum,
  };
  OnGLL.Raise(*this, talker, record);
}

}  // namespace ostrel
