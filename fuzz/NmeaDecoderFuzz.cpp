// Feeds arbitrary bytes to the NMEA decoder the way the serial port hands them
// over: cut into lines at CR LF, the separator removed, and the unterminated
// rest delivered last as the port does when it is closed. Every event is
// subscribed, and each input runs once with the default checksum flags and
// once with bad checksums accepted, so that every handler sees garbage.
//
// The framing is the port's own framer, which keeps the target free of
// threads and devices.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "nmea/GPSdataU.h"
#include "serial/LineFramer.h"

namespace {

using namespace ostrel;

// The line being decoded; every view the decoder hands out must lie inside it.
std::string_view CurrentLine;
volatile std::uint8_t Sink;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Reads every byte, so that AddressSanitizer checks the whole view.
void Touch(std::string_view view) {
  if (view.empty()) return;
  const char* begin = CurrentLine.data();
  if (view.data() < begin || view.data() + view.size() > begin + CurrentLine.size()) {
    Fail("view outside the line");
  }
  std::uint8_t sum = 0;
  for (const char c : view) sum ^= static_cast<std::uint8_t>(c);
  Sink = sum;
}

void TouchAll(std::initializer_list<std::string_view> views) {
  for (const std::string_view view : views) Touch(view);
}

void CheckSentence(std::string_view talker, std::string_view address) {
  if (talker.size() != 2 || address.size() < 4 || address.front() != '$' ||
      talker != address.substr(1, 2)) {
    Fail("record from a malformed address field");
  }
  TouchAll({talker, address});
}

void Subscribe(TGPSdata& decoder) {
  auto line = [](TGPSdata&, std::string_view text) {
    if (text.data() != CurrentLine.data() || text.size() != CurrentLine.size()) {
      Fail("line event with another text");
    }
    Touch(text);
  };
  decoder.OnReceive.Assign(line);
  decoder.OnChecksumError.Assign(line);
  auto sentence = [](TGPSdata&, std::string_view talker, TFields fields,
                     std::string_view checksum) {
    if (!talker.empty()) Fail("talker in a fields event");
    for (const std::string_view field : fields) Touch(field);
    Touch(checksum);
  };
  decoder.OnSentenceFields.Assign(sentence);
  decoder.OnInvalidSentence.Assign(sentence);

  decoder.OnGGA.Assign([](TGPSdata&, std::string_view talker, const TGGAdata& r) {
    CheckSentence(talker, r.Address);
    TouchAll({r.UTCTime, r.Latitude, r.NorthSouth, r.Longitude, r.EastWest, r.FixQuality,
              r.SatellitesUsed, r.HDOP, r.Altitude, r.AltitudeUnit, r.GeoidSeparation,
              r.GeoidSeparationUnit, r.DGPSAge, r.DGPSStationID, r.Checksum});
  });
  decoder.OnGLL.Assign([](TGPSdata&, std::string_view talker, const TGLLdata& r) {
    CheckSentence(talker, r.Address);
    TouchAll({r.Latitude, r.NorthSouth, r.Longitude, r.EastWest, r.UTCTime, r.Status,
              r.ModeIndicator, r.Checksum});
  });
  decoder.OnGSA.Assign([](TGPSdata&, std::string_view talker, const TGSAdata& r) {
    CheckSentence(talker, r.Address);
    TouchAll({r.SelectionMode, r.FixType, r.SatelliteID1, r.SatelliteID2, r.SatelliteID3,
              r.SatelliteID4, r.SatelliteID5, r.SatelliteID6, r.SatelliteID7, r.SatelliteID8,
              r.SatelliteID9, r.SatelliteID10, r.SatelliteID11, r.SatelliteID12, r.PDOP, r.HDOP,
              r.VDOP, r.Checksum});
  });
  decoder.OnGSV.Assign([](TGPSdata&, std::string_view talker, const TGSVdata& r) {
    CheckSentence(talker, r.Address);
    TouchAll({r.MessageCount, r.MessageNumber, r.SatellitesInView, r.Checksum});
    for (const TGSVsatellite& s : r.Satellites) {
      TouchAll({s.SatelliteID, s.Elevation, s.Azimuth, s.SNR});
    }
  });
  decoder.OnRMC.Assign([](TGPSdata&, std::string_view talker, const TRMCdata& r) {
    CheckSentence(talker, r.Address);
    TouchAll({r.UTCTime, r.Status, r.Latitude, r.NorthSouth, r.Longitude, r.EastWest, r.SpeedKnots,
              r.CourseTrue, r.Date, r.MagneticVariation, r.VariationEastWest, r.ModeIndicator,
              r.Checksum});
  });
  decoder.OnVTG.Assign([](TGPSdata&, std::string_view talker, const TVTGdata& r) {
    CheckSentence(talker, r.Address);
    TouchAll({r.CourseTrue, r.CourseTrueUnit, r.CourseMagnetic, r.CourseMagneticUnit, r.SpeedKnots,
              r.SpeedKnotsUnit, r.SpeedKmh, r.SpeedKmhUnit, r.ModeIndicator, r.Checksum});
  });
  decoder.OnZDA.Assign([](TGPSdata&, std::string_view talker, const TZDAdata& r) {
    CheckSentence(talker, r.Address);
    TouchAll({r.UTCTime, r.Day, r.Month, r.Year, r.LocalZoneHours, r.LocalZoneMinutes, r.Checksum});
  });
}

// Each line gets a heap block of exactly its size, so that reading one byte
// past its end is caught rather than landing in the next line.
void Deliver(TGPSdata& decoder, std::string_view line) {
  const auto copy = std::make_unique<char[]>(line.size());
  std::copy(line.begin(), line.end(), copy.get());
  CurrentLine = std::string_view(copy.get(), line.size());
  decoder.ProcessLine(nullptr, CurrentLine);
  CurrentLine = {};
}

void FeedStream(TGPSdata& decoder, std::string_view stream) {
  FrameStream(stream, [&](std::string_view line) { Deliver(decoder, line); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  for (const bool acceptBadChecksum : {false, true}) {
    TGPSdata decoder;
    decoder.AcceptBadChecksum = acceptBadChecksum;
    Subscribe(decoder);
    FeedStream(decoder, stream);
  }
  return 0;
}
