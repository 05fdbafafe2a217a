#include "nmea/GPSdataU.h"
#include "nmea/SentenceFields.h"

namespace ostrel {

// $GPZDA,201530.00,04,07,2002,00,00*60
void TGPSdata::ParseZDA(const void*, std::string_view talker, TFields fields,
                        std::string_view checksum) {
  if (!OnZDA.Assigned()) return;
  const TFieldReader field(fields);
  const TZDAdata record{
      .Address = field[0],
      .UTCTime = field[1],
      .Day = field[2],
      .Month = field[3],
      .Year = field[4],
      .LocalZoneHours = field[5],
      .LocalZoneMinutes = field[6],
      .Checksum = checksum,
  };
  OnZDA.Raise(*this, talker, record);
}

}  // namespace ostrel
