#include "DecoderEvents.h"

#include <array>
#include <cstddef>

#include "nmea/GPSdataU.h"
#include "serial/LineFramer.h"

namespace ostrel::test {

std::string DecoderEventCounts(std::string_view capture) {
  enum { Lines, ChecksumErrors, Invalid, GGA, GLL, GSA, GSV, RMC, VTG, ZDA, Count };
  constexpr std::array<const char*, Count> kNames = {
      "lines", "checksum-errors", "invalid", "GGA", "GLL", "GSA", "GSV", "RMC", "VTG", "ZDA"};
  std::array<std::size_t, Count> counts{};

  TGPSdata decoder;
  decoder.OnChecksumError.Assign([&](TGPSdata&, std::string_view) { ++counts[ChecksumErrors]; });
  decoder.OnInvalidSentence.Assign(
      [&](TGPSdata&, std::string_view, TFields, std::string_view) { ++counts[Invalid]; });
  decoder.OnGGA.Assign([&](TGPSdata&, std::string_view, const TGGAdata&) { ++counts[GGA]; });
  decoder.OnGLL.Assign([&](TGPSdata&, std::string_view, const TGLLdata&) { ++counts[GLL]; });
  decoder.OnGSA.Assign([&](TGPSdata&, std::string_view, const TGSAdata&) { ++counts[GSA]; });
  decoder.OnGSV.Assign([&](TGPSdata&, std::string_view, const TGSVdata&) { ++counts[GSV]; });
  decoder.OnRMC.Assign([&](TGPSdata&, std::string_view, const TRMCdata&) { ++counts[RMC]; });
  decoder.OnVTG.Assign([&](TGPSdata&, std::string_view, const TVTGdata&) { ++counts[VTG]; });
  decoder.OnZDA.Assign([&](TGPSdata&, std::string_view, const TZDAdata&) { ++counts[ZDA]; });
  FrameStream(capture, [&](std::string_view line) {
    ++counts[Lines];
    decoder.ProcessLine(nullptr, line);
  });

  std::string text;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    text += std::string(kNames[i]) + " " + std::to_string(counts[i]) + "\n";
  }
  return text;
}

}  // namespace ostrel::test
