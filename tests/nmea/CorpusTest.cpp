// Real receiver captures, cut into lines at CR LF as the serial port does and
// fed to the decoder line by line.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "nmea/GPSdataU.h"
#include "serial/LineFramer.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(OSTREL_TEST_DATA_DIR) / "nmea-corpus";

std::vector<fs::path> Captures() {
  std::vector<fs::path> captures;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCorpus)) {
    if (entry.path().extension() == ".log") captures.push_back(entry.path());
  }
  std::sort(captures.begin(), captures.end());
  return captures;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How a plainly well-formed sentence looks: "$", body, "*" and two hex digits
// that match the body. Lines of any other shape may or may not decode.
enum class TShape { WellFormed, Other };

TShape ShapeOf(std::string_view line) {
  const std::size_t star = line.find('*');
  if (line.empty() || line.front() != '$' || star == std::string_view::npos ||
      star + 3 != line.size() || line.find('$', 1) < star) {
    return TShape::Other;
  }
  std::uint8_t sum = 0;
  for (const char c : line.substr(1, star - 1)) sum ^= static_cast<std::uint8_t>(c);
  const std::string digits(line.substr(star + 1));
  if (!std::all_of(digits.begin(), digits.end(),
                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    return TShape::Other;
  }
  return std::stoul(digits, nullptr, 16) == sum ? TShape::WellFormed : TShape::Other;
}

// The sentence type of a line that begins with "$" and has a comma after it.
std::string TypeOf(std::string_view line) {
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos || comma < 3) return {};
  std::string type;
  for (const char c : line.substr(3, comma - 3)) {
    if (static_cast<unsigned char>(c) > ' ') type += static_cast<char>(std::toupper(c));
  }
  return type;
}

constexpr std::array<const char*, 7> kTypes = {"GGA", "GLL", "GSA", "GSV", "RMC", "VTG", "ZDA"};

struct TCounts {
  std::size_t Lines = 0;
  std::size_t Received = 0;
  std::map<std::string, std::size_t> Records;  // by sentence type
};

// Subscribes to every event; each record must be a view into the line being
// decoded, starting with its address field.
TCounts Decode(std::string_view stream, std::map<std::string, std::size_t>& wellFormed,
               std::map<std::string, std::size_t>& other) {
  TGPSdata decoder;
  TCounts counts;
  std::string_view current;
  auto check = [&](std::string_view type, std::string_view talker, std::string_view address) {
    EXPECT_EQ(address.data(), current.data()) << current;
    EXPECT_EQ(talker, current.substr(1, 2));
    ++counts.Records[std::string(type)];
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
    decoder.ProcessLine(nullptr, line);
    if (line.size() > 6 && line.front() == '$') {
      auto& tally = ShapeOf(line) == TShape::WellFormed ? wellFormed : other;
      ++tally[TypeOf(line)];
    }
  });
  return counts;
}

class CorpusTest : public testing::TestWithParam<fs::path> {};

TEST_P(CorpusTest, EveryWellFormedSentenceBecomesItsRecord) {
  const std::string stream = ReadBytes(GetParam());
  ASSERT_FALSE(stream.empty());
  std::map<std::string, std::size_t> wellFormed, other;

  TCounts counts = Decode(stream, wellFormed, other);

  EXPECT_EQ(counts.Received, counts.Lines);
  for (const char* type : kTypes) {
    SCOPED_TRACE(type);
    EXPECT_GE(counts.Records[type], wellFormed[type]);
    EXPECT_LE(counts.Records[type], wellFormed[type] + other[type]);
  }
}

INSTANTIATE_TEST_SUITE_P(Captures, CorpusTest, testing::ValuesIn(Captures()),
                         [](const testing::TestParamInfo<fs::path>& row) {
                           std::string name = row.param.stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The captures are only worth their place if they exercise every handler.
TEST(CorpusSummaryTest, CapturesReachEverySentenceType) {
  const std::vector<fs::path> captures = Captures();
  ASSERT_GE(captures.size(), 30u) << kCorpus;
  std::map<std::string, std::size_t> records, wellFormed, other;
  for (const fs::path& capture : captures) {
    for (const auto& [type, count] : Decode(ReadBytes(capture), wellFormed, other).Records) {
      records[type] += count;
    }
  }
  for (const char* type : kTypes) EXPECT_GT(records[type], 0u) << type;
  EXPECT_GT(records["RMC"], 1000u);
}

}  // namespace
}  // namespace ostrel::test
