#include <vector>

#include "nmea/GPSdataU.h"
#include "nmea/SentenceFields.h"

namespace ostrel {

// $GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75
// One satellite per group of four fields after the head, the last group
// possibly short: a trailing signal ID (NMEA 4.1) becomes a satellite with only
// its SatelliteID set. SatellitesInView is not checked against the groups, and
// the sentences of one cycle are not combined.
void TGPSdata::ParseGSV(const void*, std::string_view talker, TFields fields,
                        std::string_view checksum) {
  if (!OnGSV.Assigned()) return;
  const TFieldReader field(fields);
  TSatelliteStorage::TLease lease(SatelliteStorage_);
  std::vector<TGSVsatellite>& satellites = lease.Items();
  for (std::size_t k = 4; k < fields.size(); k += 4) {
    satellites.push_back({
        .SatelliteID = field[k],
        .Elevation = field[k + 1],
        .Azimuth = field[k + 2],
        .SNR = field[k + 3],
    });
  }
  const TGSVdata record{
      .Address = field[0],
      .MessageCount = field[1],
      .MessageNumber = field[2],
      .SatellitesInView = field[3],
      .Satellites = satellites,
      .Checksum = checksum,
  };
  OnGSV.Raise(*this, talker, record);
}

}  // namespace ostrel
