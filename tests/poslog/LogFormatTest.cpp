#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "poslog/LogFormat.h"

namespace ostrel::test {
namespace {

namespace format = ostrel::logformat;

// Whatever a field holds, its record splits back into the layout's columns,
// each the field with the record's own characters and controls masked.
TEST(LogFormatTest, RecordsSplitBackIntoTheirMaskedFields) {
  struct Case {
    std::vector<std::string_view> fields;
    std::vector<std::string_view> split;
  };
  const Case cases[] = {
      {{"23.03.94", "12:35:19", "4807.038N", "01131.000E"},
       {"23.03.94", "12:35:19", "4807.038N", "01131.000E"}},
      {{"..", "00:03:46", "", "", "-85"}, {"..", "00:03:46", "", "", "-85"}},
      {{"23.03.94", "12:35:19", "4807.038N", "01131.000E", "-85", "26201", "4711", "12345"},
       {"23.03.94", "12:35:19", "4807.038N", "01131.000E", "-85", "26201", "4711", "12345"}},
      // A hemisphere field that carried the rest of a sentence, and MWconn
      // texts with braces, a line break and DEL.
      {{"23.03.94", "12:35:19", "4807.038N;01131.000E;-51", "01131.000E", "-85", "{x}", "47\r\n11",
        std::string_view("a\x7f\0", 3)},
       {"23.03.94", "12:35:19", "4807.038N?01131.000E?-51", "01131.000E", "-85", "?x?", "47??11",
        "a??"}},
  };
  for (const Case& c : cases) {
    const std::string line = format::RecordLine(c.fields);
    const auto inside = format::RecordInside(line);
    ASSERT_TRUE(inside) << line;
    EXPECT_EQ(format::SplitFields(*inside), c.split) << line;
    EXPECT_TRUE(format::IsLayoutColumnCount(c.split.size()));
    EXPECT_FALSE(format::ParseHeaderLine(line));
  }
  const std::string_view fields[] = {"23.03.94", "12:35:19", "4807.038N", "01131.000E", "-85"};
  EXPECT_EQ(format::RecordLine(fields), "{23.03.94;12:35:19;4807.038N;01131.000E;-85}");
  for (std::string_view line : {"", "{", "}", "23.03.94;12:35:19}", "{23.03.94;12:35:19"}) {
    EXPECT_FALSE(format::RecordInside(line)) << line;
  }
}

// What a sentence without date or time becomes is what a reader takes for
// "no date" and "no time".
TEST(LogFormatTest, EmptyDateAndTimeAreTheirSeparators) {
  EXPECT_EQ(format::RecordDate(""), format::kNoDate);
  EXPECT_EQ(format::RecordTime(""), format::kNoTime);
}

TEST(LogFormatTest, HeaderLinesNameTheNetworkAndReadBack) {
  EXPECT_EQ(format::GPSOnlyHeaderLine(), "Ostrel(GPS only)");
  const auto gpsOnly = format::ParseHeaderLine(format::GPSOnlyHeaderLine());
  ASSERT_TRUE(gpsOnly);
  EXPECT_TRUE(gpsOnly->GPSOnly);

  struct Case {
    std::string_view type, name, line, readName;
  };
  const Case cases[] = {
      {"UMTS", "Corpus Net", "Ostrel(UMTS: Corpus Net)", "Corpus Net"},
      {"unknown", "", "Ostrel(unknown: )", ""},
      {"GPRS", "D1: roaming", "Ostrel(GPRS: D1: roaming)", "D1: roaming"},
      // A line break in MWconn's name must not start a line of its own.
      {"UMTS", "Net\r\n{x}", "Ostrel(UMTS: Net??{x})", "Net??{x}"},
  };
  for (const Case& c : cases) {
    const std::string line = format::NetworkHeaderLine(c.type, c.name);
    EXPECT_EQ(line, c.line);
    const auto header = format::ParseHeaderLine(line);
    ASSERT_TRUE(header) << line;
    EXPECT_FALSE(header->GPSOnly);
    EXPECT_EQ(header->TypeName, c.type);
    EXPECT_EQ(header->NetworkName, c.readName);
  }
  for (std::string_view line : {"Ostrel(", "Ostrel(UMTS: Net", "{Ostrel(GPS only)}", "ostrel()"}) {
    EXPECT_FALSE(format::ParseHeaderLine(line)) << line;
  }
}

}  // namespace
}  // namespace ostrel::test
