#include <gtest/gtest.h>

#include <optional>

#include "cmdline/IntegerText.h"

namespace ostrel {
namespace {

struct IntegerCase {
  const char* Text;
  std::optional<std::int32_t> Expected;
};

TEST(IntegerText, AcceptsExactlyTheCommandLineSyntax) {
  const IntegerCase cases[] = {
      // decimal, signs and leading blanks
      {"3", 3},
      {"003", 3},
      {"+7", 7},
      {"-7", -7},
      {"-0", 0},
      {" 3", 3},
      {"   -12", -12},
      // hexadecimal prefixes, either case of digits
      {"$1F", 31},
      {"$1f", 31},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0X10", 16},
      {"-0x10", -16},
      {"+$10", 16},
      {"$0", 0},
      // eight hex digits are a 32-bit pattern; a sign negates it
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"-$FFFFFFFF", 1},
      {"-$80000000", INT32_MIN},
      // decimal range limits
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      // too many hex digits, also leading zeros
      {"$100000000", std::nullopt},
      {"$000000001", std::nullopt},
      // nothing but code 32 counts as a blank, and nothing may follow
      {"3 ", std::nullopt},
      {"\t3", std::nullopt},
      {"3x", std::nullopt},
      {"1.5", std::nullopt},
      // empty parts
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"x", std::nullopt},
      {"0x", std::nullopt},
      {"-$", std::nullopt},
      // one sign, and only before the prefix
      {"+-3", std::nullopt},
      {"--3", std::nullopt},
      {"$-1", std::nullopt},
      {"0x-1", std::nullopt},
      {"$G", std::nullopt},
      {"x0x1", std::nullopt},
      {"- 3", std::nullopt},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(TryParseInteger(c.Text), c.Expected) << "text: \"" << c.Text << "\"";
  }
}

}  // namespace
}  // namespace ostrel
