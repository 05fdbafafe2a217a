#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "CellIdentifierText.h"

namespace ostrel::test {
namespace {

using mwconnstandin::IdentifierText;
using mwconnstandin::ParseIdentifierText;
using mwconnstandin::ReadIdentifier;

constexpr std::uint64_t kFourDigits = 62ull * 62 * 62 * 62;

TEST(CellIdentifierTextTest, EachRangeHasItsForm) {
  const struct {
    std::uint64_t value;
    std::string_view text;
  } cases[] = {
      {0, "0"},
      {4711, "4711"},
      {99999, "99999"},
      {100000, "A0Q0u"},
      {0xFFFF, "65535"},
      {0xFFFFFFF, "SAKK7"},  // the largest UMTS or LTE cell (28 bits)
      {52 * kFourDigits - 1, "zzzzz"},
      {52 * kFourDigits, "~0000"},  // 5G cells beyond: marked, cut
      {0xFFFFFFFFFull, "~dv71"},
  };
  for (const auto& c : cases) EXPECT_EQ(IdentifierText(c.value), c.text) << c.value;
}

// Whatever the writer makes, the reader gives back: the value itself, or
// for the marked form the value modulo 62^4, said to be cut. Neighbours of
// every range stay apart, and only decimals are all digits.
TEST(CellIdentifierTextTest, EveryWrittenFormReadsBack) {
  for (std::uint64_t start : std::initializer_list<std::uint64_t>{
           0, 99990, 0xFFF0, 0xFFFFF00, 52 * kFourDigits - 150, 0xFFFFFFF00}) {
    for (std::uint64_t v = start; v < start + 300; ++v) {
      const std::string text = IdentifierText(v);
      EXPECT_LE(text.size(), 5u) << v;
      EXPECT_NE(text, IdentifierText(v + 1)) << v;
      const bool digits = text.find_first_not_of("0123456789") == std::string::npos;
      EXPECT_EQ(digits, v <= 99999) << v;
      const bool cut = v >= 52 * kFourDigits;
      EXPECT_EQ(ParseIdentifierText(text), (ReadIdentifier{cut ? v % kFourDigits : v, cut})) << v;
    }
  }
}

TEST(CellIdentifierTextTest, OtherTextsAreNoIdentifier) {
  EXPECT_EQ(ParseIdentifierText("07"), (ReadIdentifier{7, false}));  // zeros in front: decimal
  EXPECT_EQ(ParseIdentifierText("00000"), (ReadIdentifier{0, false}));
  for (std::string_view text : {"", "123456", "1A", "-1", "+1", " 4711", "A0Q0", "A0Q0u1",
                                "A0000",  // a letter form of a decimal's value
                                "~000", "~00-0", "!0000", "A0Q0\xC3\xA4", "1.5e3"}) {
    EXPECT_EQ(ParseIdentifierText(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace ostrel::test
