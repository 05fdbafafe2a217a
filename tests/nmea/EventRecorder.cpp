#include "EventRecorder.h"

#include <gtest/gtest.h>

namespace ostrel::test {

namespace {

std::string Join(std::initializer_list<std::string_view> parts, char separator = ' ') {
  std::string text;
  bool first = true;
  for (const std::string_view part : parts) {
    if (!first) text += separator;
    text += part;
    first = false;
  }
  return text;
}

std::string Key(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + std::string(value);
}

}  // namespace

TEventRecorder::TEventRecorder(TGPSdata& decoder) : Decoder_(decoder) {
  decoder.OnReceive.Assign([this](TGPSdata& sender, std::string_view) {
    CheckSender(sender);
    Events.push_back("Receive");
  });
  decoder.OnChecksumError.Assign([this](TGPSdata& sender, std::string_view) {
    CheckSender(sender);
    Events.push_back("ChecksumError");
  });
  decoder.OnSentenceFields.Assign(
      [this](TGPSdata& sender, std::string_view talker, TFields fields, std::string_view cs) {
        CheckSender(sender);
        EXPECT_EQ(talker, "");
        Events.push_back(Join({"Fields", std::to_string(fields.size()), Key("cs", cs)}));
      });
  decoder.OnInvalidSentence.Assign(
      [this](TGPSdata& sender, std::string_view talker, TFields fields, std::string_view) {
        CheckSender(sender);
        EXPECT_EQ(talker, "");
        Events.push_back(Join({"Invalid", fields.front()}));
      });

  decoder.OnGGA.Assign([this](TGPSdata& sender, std::string_view talker, const TGGAdata& r) {
    CheckSender(sender);
    AddRecord(Join({"GGA", talker, r.Address, Key("time", r.UTCTime),
                    Key("altUnit", r.AltitudeUnit), Key("geoid", r.GeoidSeparation),
                    Key("station", r.DGPSStationID), Key("cs", r.Checksum)}),
              {r.Address, r.UTCTime, r.Latitude, r.NorthSouth, r.Longitude, r.EastWest,
               r.FixQuality, r.SatellitesUsed, r.HDOP, r.Altitude, r.AltitudeUnit,
               r.GeoidSeparation, r.GeoidSeparationUnit, r.DGPSAge, r.DGPSStationID, r.Checksum});
  });
  decoder.OnGLL.Assign([this](TGPSdata& sender, std::string_view talker, const TGLLdata& r) {
    CheckSender(sender);
    AddRecord(Join({"GLL", talker, r.Address, Key("lat", r.Latitude), Key("status", r.Status),
                    Key("cs", r.Checksum)}),
              {r.Address, r.Latitude, r.NorthSouth, r.Longitude, r.EastWest, r.UTCTime, r.Status,
               r.ModeIndicator, r.Checksum});
  });
  decoder.OnGSA.Assign([this](TGPSdata& sender, std::string_view talker, const TGSAdata& r) {
    CheckSender(sender);
    AddRecord(Join({"GSA", talker, r.Address, Key("fix", r.FixType), Key("vdop", r.VDOP),
                    Key("cs", r.Checksum)}),
              {r.Address, r.SelectionMode, r.FixType, r.SatelliteID1, r.SatelliteID2,
               r.SatelliteID3, r.SatelliteID4, r.SatelliteID5, r.SatelliteID6, r.SatelliteID7,
               r.SatelliteID8, r.SatelliteID9, r.SatelliteID10, r.SatelliteID11, r.SatelliteID12,
               r.PDOP, r.HDOP, r.VDOP, r.Checksum});
  });
  decoder.OnGSV.Assign([this](TGPSdata& sender, std::string_view talker, const TGSVdata& r) {
    CheckSender(sender);
    // Satellites as id/elevation/azimuth/snr, so that empty parts show.
    std::string satellites = "[";
    std::vector<std::string_view> fields{r.Address, r.MessageCount, r.MessageNumber,
                                         r.SatellitesInView};
    for (const TGSVsatellite& s : r.Satellites) {
      if (satellites.back() != '[') satellites += ' ';
      satellites += Join({s.SatelliteID, s.Elevation, s.Azimuth, s.SNR}, '/');
      fields.insert(fields.end(), {s.SatelliteID, s.Elevation, s.Azimuth, s.SNR});
    }
    satellites += ']';
    fields.push_back(r.Checksum);
    AddRecord(Join({"GSV", talker, r.Address,
                    std::string(r.MessageNumber) + "/" + std::string(r.MessageCount), satellites,
                    Key("cs", r.Checksum)}),
              std::move(fields));
  });
  decoder.OnRMC.Assign([this](TGPSdata& sender, std::string_view talker, const TRMCdata& r) {
    CheckSender(sender);
    AddRecord(Join({"RMC", talker, r.Address, Key("time", r.UTCTime), Key("status", r.Status),
                    Key("varEW", r.VariationEastWest), Key("mode", r.ModeIndicator),
                    Key("cs", r.Checksum)}),
              {r.Address, r.UTCTime, r.Status, r.Latitude, r.NorthSouth, r.Longitude, r.EastWest,
               r.SpeedKnots, r.CourseTrue, r.Date, r.MagneticVariation, r.VariationEastWest,
               r.ModeIndicator, r.Checksum});
  });
  decoder.OnVTG.Assign([this](TGPSdata& sender, std::string_view talker, const TVTGdata& r) {
    CheckSender(sender);
    AddRecord(
        Join({"VTG", talker, r.Address, Key("course", r.CourseTrue), Key("mode", r.ModeIndicator),
              Key("cs", r.Checksum)}),
        {r.Address, r.CourseTrue, r.CourseTrueUnit, r.CourseMagnetic, r.CourseMagneticUnit,
         r.SpeedKnots, r.SpeedKnotsUnit, r.SpeedKmh, r.SpeedKmhUnit, r.ModeIndicator, r.Checksum});
  });
  decoder.OnZDA.Assign([this](TGPSdata& sender, std::string_view talker, const TZDAdata& r) {
    CheckSender(sender);
    AddRecord(
        Join({"ZDA", talker, r.Address, Key("time", r.UTCTime), Key("year", r.Year),
              Key("zone", std::string(r.LocalZoneHours) + ":" + std::string(r.LocalZoneMinutes)),
              Key("cs", r.Checksum)}),
        {r.Address, r.UTCTime, r.Day, r.Month, r.Year, r.LocalZoneHours, r.LocalZoneMinutes,
         r.Checksum});
  });
}

void TEventRecorder::CheckSender(const TGPSdata& sender) const {
  EXPECT_EQ(&sender, &Decoder_);
}

void TEventRecorder::AddRecord(std::string description, std::vector<std::string_view> fields) {
  Events.push_back(std::move(description));
  Records.emplace_back(fields.begin(), fields.end());
}

}  // namespace ostrel::test
