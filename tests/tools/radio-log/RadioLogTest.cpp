#include "RadioLog.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::radiolog {
namespace {

RadioLine NsaLine() {
  RadioLine line;
  line.timeMs = 1797585302123;  // 2026-12-18T09:15:02.123Z
  line.technology = Technology::LteNr5g;
  line.mcc = "262";
  line.mnc = "01";
  line.areaCode = 0xB2F3;
  line.cellId = 68719476735;  // a 36-bit 5G NCI, beyond 32 bits
  line.pci = 301;
  line.channel = 6300;
  line.band = 20;
  line[Level::LteRsrp] = -101;
  line[Level::LteRsrq] = -10.5;
  line[Level::LteSnr] = 3.25;
  line[Level::Nr5gRsrp] = -95;
  line.quality = 62;
  line.state = "connected";
  line.published = -101;
  return line;
}

TEST(RadioLogTest, LinesReadBackAsTheyWereWritten) {
  const RadioLine written = NsaLine();
  const std::string text = FormatRadioLine(written);
  EXPECT_EQ(text,
            "2026-12-18T09:15:02.123Z,lte+nr5g,262,01,45811,68719476735,301,6300,20,"
            ",,,,,,,-10.5,-101,3.25,,,-95,,,62,connected,-101");
  std::string why;
  const auto read = ParseRadioLine(text + "\r\n", why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->timeMs, written.timeMs);
  EXPECT_TRUE(read->SameReport(written));
  // A level the modem did not give stays empty, never 0.
  EXPECT_FALSE((*read)[Level::UmtsRscp]);

  CellLine cell;
  cell.timeMs = written.timeMs;
  cell.role = CellRole::Serving;
  cell.technology = Technology::Umts;
  cell.mcc = "001";
  cell.mnc = "001";
  cell.pci = 12;
  cell[CellLevel::Rscp] = -87;
  cell[CellLevel::Ecio] = -6.5;
  const std::string cellText = FormatCellLine(cell);
  EXPECT_EQ(cellText, "2026-12-18T09:15:02.123Z,serving,umts,001,001,,,12,,,,-87,-6.5,,,");
  const auto cellRead = ParseCellLine(cellText, why);
  ASSERT_TRUE(cellRead) << why;
  EXPECT_EQ(cellRead->mcc, "001");
  EXPECT_EQ((*cellRead)[CellLevel::Ecio], -6.5);
  EXPECT_EQ(cellRead->role, CellRole::Serving);
}

TEST(RadioLogTest, HeadersAreRecognisedAndNothingElse) {
  EXPECT_TRUE(IsRadioHeader(RadioHeaderLine() + "\n"));
  EXPECT_TRUE(IsRadioHeader("\xEF\xBB\xBF" + RadioHeaderLine()));
  EXPECT_TRUE(IsCellHeader(CellHeaderLine() + "\r\n"));
  EXPECT_FALSE(IsRadioHeader(CellHeaderLine()));
  EXPECT_FALSE(IsCellHeader(RadioHeaderLine()));
  EXPECT_FALSE(IsRadioHeader("Ostrel(UMTS: Corpus Net)"));
  EXPECT_FALSE(IsRadioHeader(RadioHeaderLine() + ",extra"));
  EXPECT_EQ(RadioHeaderLine().substr(0, 16), "time,technology,");
  EXPECT_EQ(LevelColumn(Level::Nr5gSnr).name, "nr5g_snr");
  EXPECT_EQ(LevelColumn(Level::GsmRssi).unit, "dBm");
}

TEST(RadioLogTest, FaultyLinesAreRefusedWithAReason) {
  const std::string good = FormatRadioLine(NsaLine());
  const auto replaced = [&good](std::string_view from, std::string_view to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string cases[] = {
      good + ",",                       // a column too many
      good.substr(0, good.rfind(',')),  // one too few
      replaced("2026-12-18T09:15:02.123Z", "2026-12-18 09:15:02"),
      replaced("2026-12-18", "2026-02-30"),  // no such day
      replaced("lte+nr5g", "wimax"),
      replaced(",262,", ",26a,"),
      replaced(",01,", ",0001,"),
      replaced(",45811,", ",-1,"),
      replaced(",-10.5,", ",nan,"),
      replaced(",-10.5,", ",-10.5dB,"),
      replaced(",connected,", ",Connected,"),
      replaced(",62,", ",6.2,"),
  };
  for (const std::string& text : cases) {
    std::string why;
    EXPECT_FALSE(ParseRadioLine(text, why)) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
  std::string why;
  EXPECT_FALSE(ParseCellLine("2026-12-18T09:15:02.123Z,own,lte,,,,,,,,,,,,,", why));
}

TEST(RadioLogTest, TimesAreIsoUtcWithMilliseconds) {
  struct Case {
    std::int64_t ms;
    std::string_view text;
  } const cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {951782400007, "2000-02-29T00:00:00.007Z"},
      {1797585302123, "2026-12-18T09:15:02.123Z"},
      {4102444799999, "2099-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatUtcMillis(c.ms), c.text);
    EXPECT_EQ(ParseUtcMillis(c.text), c.ms);
  }
  EXPECT_FALSE(ParseUtcMillis("2026-12-18T24:00:00.000Z"));
  EXPECT_FALSE(ParseUtcMillis("2026-12-18T09:15:02.123+01"));
}

TEST(RadioLogTest, MeasurableRangesHoldRealLevelsAndNotSentinels) {
  EXPECT_TRUE(MeasurableRange(Level::LteRsrp).Holds(-140));
  EXPECT_FALSE(MeasurableRange(Level::LteRsrp).Holds(-32768));
  EXPECT_FALSE(MeasurableRange(Level::LteRsrp).Holds(0));
  EXPECT_TRUE(MeasurableRange(Level::LteRsrq).Holds(-19.5));
  EXPECT_TRUE(MeasurableRange(Level::UmtsEcio).Holds(-24));
  EXPECT_FALSE(MeasurableRange(Level::UmtsRscp).Holds(-130));
}

}  // namespace
}  // namespace ostrel::radiolog
