// Real receiver captures, cut into lines as the serial port does and fed to
// the decoder line by line. What the position records made of them hold is
// compared byte for byte by the corpus test program (tests/corpus); here every
// line of every capture goes through every handler, with each event checked
// against the line it came from.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "nmea/GPSdataU.h"
#include "serial/LineFramer.h"
#include "tests/common/CorpusCaptures.h"
#include "tests/common/TempFolder.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 7> kTypes = {"GGA", "GLL", "GSA", "GSV", "RMC", "VTG", "ZDA"};

struct TCounts {
  std::size_t Lines = 0;
  std::size_t Received = 0;
  std::map<std::string, std::size_t> Records;  // by sentence type
};

// Subscribes to every event; each record must be a view into the line being
// decoded, starting with its address field, and a line makes one record at
// most.
TCounts Decode(std::string_view stream) {
  TGPSdata decoder;
  TCounts counts;
  std::string_view current;
  std::size_t recordsOfLine = 0;
  auto check = [&](std::string_view type, std::string_view talker, std::string_view address) {
    EXPECT_EQ(address.data(), current.data()) << current;
    EXPECT_EQ(talker, current.substr(1, 2));
    ++counts.Records[std::string(type)];
    ++recordsOfLine;
  };
  decoder.OnReceive.Assign([&](TGPSdata&, std::string_view) { ++counts.Received; });
  decoder.OnChecksumError.Assign([](TGPSdata&, std::string_view) {});
  decoder.OnSentenceFields.Assign([](TGPSdata&, std::string_view, TFields, std::string_view) {});
  decoder.OnInvalidSentence.Assign([](TGPSdata&, std::string_view, TFields, std::string_view) {});
  decoder.OnGGA.Assign(
      [&](TGPSdata&, std::string_view t, const TGGAdata& r) { check("GGA", t, r.Address); });
  decoder.OnGLL.Assign(
      [&](TGPSdata&, std::string_view t, const TGLLdata& r) { check("GLL", t, r.Address); });
  decoder.OnGSA.Assign(
      [&](TGPSdata&, std::string_view t, const TGSAdata& r) { check("GSA", t, r.Address); });
  decoder.OnGSV.Assign(
      [&](TGPSdata&, std::string_view t, const TGSVdata& r) { check("GSV", t, r.Address); });
  decoder.OnRMC.Assign(
      [&](TGPSdata&, std::string_view t, const TRMCdata& r) { check("RMC", t, r.Address); });
  decoder.OnVTG.Assign(
      [&](TGPSdata&, std::string_view t, const TVTGdata& r) { check("VTG", t, r.Address); });
  decoder.OnZDA.Assign(
      [&](TGPSdata&, std::string_view t, const TZDAdata& r) { check("ZDA", t, r.Address); });

  FrameStream(stream, [&](std::string_view line) {
    ++counts.Lines;
    current = line;
    recordsOfLine = 0;
    decoder.ProcessLine(nullptr, line);
    EXPECT_LE(recordsOfLine, 1u) << line;
  });
  return counts;
}

class CorpusTest : public testing::TestWithParam<fs::path> {};

TEST_P(CorpusTest, EveryLineIsReceivedAndItsRecordIsAViewOfIt) {
  const std::string stream = ReadWholeFile(GetParam());
  ASSERT_FALSE(stream.empty());

  const TCounts counts = Decode(stream);

  EXPECT_EQ(counts.Received, counts.Lines);
}

INSTANTIATE_TEST_SUITE_P(Captures, CorpusTest, testing::ValuesIn(CorpusCaptures()),
                         [](const testing::TestParamInfo<fs::path>& row) {
                           std::string name = row.param.stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The captures are only worth their place if they exercise every handler.
TEST(CorpusSummaryTest, CapturesReachEverySentenceType) {
  const std::vector<fs::path> captures = CorpusCaptures();
  ASSERT_GE(captures.size(), 30u) << CorpusFolder();
  std::map<std::string, std::size_t> records;
  for (const fs::path& capture : captures) {
    for (const auto& [type, count] : Decode(ReadWholeFile(capture)).Records) {
      records[type] += count;
    }
  }
  for (const char* type : kTypes) EXPECT_GT(records[type], 0u) << type;
  EXPECT_GT(records["RMC"], 1000u);
}

}  // namespace
}  // namespace ostrel::test
