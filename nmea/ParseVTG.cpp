#include "nmea/GPSdataU.h"
#include "nmea/SentenceFields.h"

namespace ostrel {

// $GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25
void TGPSdata::ParseVTG(const void*, std::string_view talker, TFields fields,
                        std::string_view checksum) {
  if (!OnVTG.Assigned()) return;
  const TFieldReader field(fields);
  const TVTGdata record{
      .Address = field[0],
      .CourseTrue = field[1],
      .CourseTrueUnit = field[2],
      .CourseMagnetic = field[3],
      .CourseMagneticUnit = field[4],
      .SpeedKnots = field[5],
      .SpeedKnotsUnit = field[6],
      .SpeedKmh = field[7],
      .SpeedKmhUnit = field[8],
      .ModeIndicator = field[9],
      .Checksum = checksum,
  };
  OnVTG.Raise(*this, talker, record);
}

}  // namespace ostrel
