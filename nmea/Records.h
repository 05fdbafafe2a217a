#pragma once

#include <span>
#include <string_view>

namespace ostrel {

// Sentence records. Every field is a read-only view into the received line,
// exactly as received; a record lives only for the call of its event, so a
// subscriber that keeps data copies it. A field the sentence does not have is
// empty.

// $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
//  0     1      2        3 4         5 6 7  8   9     10 11 12 13 14
struct TGGAdata {
  std::string_view Address, UTCTime, Latitude, NorthSouth, Longitude, EastWest, FixQuality,
      SatellitesUsed, HDOP, Altitude, AltitudeUnit, GeoidSeparation, GeoidSeparationUnit, DGPSAge,
      DGPSStationID, Checksum;
};

// $GPGLL,4916.45,N,12311.12,W,225444,A,A*5C
//  0     1       2 3        4 5      6 7
struct TGLLdata {
  std::string_view Address, Latitude, NorthSouth, Longitude, EastWest, UTCTime, Status,
      ModeIndicator, Checksum;
};

// $GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39
//  0     1 2 3..14                  15  16  17
struct TGSAdata {
  std::string_view Address, SelectionMode, FixType, SatelliteID1, SatelliteID2, SatelliteID3,
      SatelliteID4, SatelliteID5, SatelliteID6, SatelliteID7, SatelliteID8, SatelliteID9,
      SatelliteID10, SatelliteID11, SatelliteID12, PDOP, HDOP, VDOP, Checksum;
};

struct TGSVsatellite {
  std::string_view SatelliteID, Elevation, Azimuth, SNR;
};

// $GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75
//  0     1 2 3  4..7 (first satellite)  then one group of four per satellite
struct TGSVdata {
  std::string_view Address, MessageCount, MessageNumber, SatellitesInView;
  std::span<const TGSVsatellite> Satellites;
  std::string_view Checksum;
};

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
//  0     1      2 3        4 5         6 7     8     9      10    11 12
struct TRMCdata {
  std::string_view Address, UTCTime, Status, Latitude, NorthSouth, Longitude, EastWest, SpeedKnots,
      CourseTrue, Date, MagneticVariation, VariationEastWest, ModeIndicator, Checksum;
};

// $GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25
//  0     1     2 3     4 5     6 7     8 9
struct TVTGdata {
  std::string_view Address, CourseTrue, CourseTrueUnit, CourseMagnetic, CourseMagneticUnit,
      SpeedKnots, SpeedKnotsUnit, SpeedKmh, SpeedKmhUnit, ModeIndicator, Checksum;
};

// $GPZDA,201530.00,04,07,2002,00,00*60
//  0     1         2  3  4    5  6
struct TZDAdata {
  std::string_view Address, UTCTime, Day, Month, Year, LocalZoneHours, LocalZoneMinutes, Checksum;
};

}  // namespace ostrel
