#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "nmea/GPSdataU.h"

namespace ostrel::test {
namespace {

TEST(HexToIntTest, ReadsEveryCharacterAsADigitWrappingIn32Bits) {
  const struct {
    std::string_view Text;
    std::int32_t Value;
  } cases[] = {
      {"", 0},          {"4f", 0x4F},
      {"4F", 0x4F},     {"147", 0x147},
      {"G", 0},      // not a hexadecimal digit: counts as 0
      {"1G", 0x10},  // ... and still shifts
      {"4F ", 0x4F0},   {"7FFFFFFF", 0x7FFFFFFF},
      {"FFFFFFFF", -1}, {"123456789", 0x23456789},  // the leading digit wraps out
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TGPSdata::HexToInt(c.Text), c.Value) << '"' << c.Text << '"';
  }
}

TEST(VerifyChecksumTest, ComparesTheSumBetweenDollarAndStarWithTheLastTwoDigits) {
  const struct {
    std::string_view Line;
    bool Good;
  } cases[] = {
      {"$GPGLL,4916.45,N,12311.12,W,225444,A,A*5C", true},
      {"$GPGLL,4916.45,N,12311.12,W,225444,A,A*5c", true},
      {"$GPGLL,4916.45,N,12311.12,W,225444,A,A*5D", false},
      {"$GPGLL,4916.45,N,12311.12,W,225444,A,A*35C", true},
      {"$GPGLL,4916.45,N,12311.12,W,225444,A,A*5C0", false},
      {"$GPGLL,4916.45,N,12311.12,W,225444,A,A*5C ", false},  // the blank is a digit 0
      {"\r\n$GPGLL,4916.45,N,12311.12,W,225444,A,A*5C", true},
      {"$A*41", true},
      {"$A*", false},
      {"$*", true},  // nothing to sum and nothing after "*": both 0
      {"$*00", true},
      {"$", false},
      {"*00", false},
      {"A*41", false},
      {"*41$A", false},  // "$" after "*"
      // Summed up to the first "*"; the last two characters of the line compare.
      {"$A*99$B*41", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TGPSdata::VerifyChecksum(c.Line), c.Good) << '"' << c.Line << '"';
  }
}

}  // namespace
}  // namespace ostrel::test
