#include "RadioMapping.h"

#include <gtest/gtest.h>

#include <string>

namespace mwconnmm {
namespace {

TEST(RadioMappingTest, NetworkTypeByNewestTechnologyInUse) {
  const struct {
    std::uint32_t bits;
    std::uint8_t type;
  } cases[] = {
      {0, 0},
      {access::kGsm, 1},
      {access::kGprs, 1},
      {access::kEdge, 1},
      {access::kUmts, 2},
      {access::kHsdpa | access::kHsupa, 2},
      {access::kHspaPlus, 2},
      {access::kEdge | access::kUmts, 2},
      {access::kLte, 0},
      {access::kUmts | access::kLte, 0},
      {access::k5gNr, 0},
      {access::kLteNbIot, 0},
      {1u << 10, 0},  // CDMA 1xRTT
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkTypeFor(c.bits), c.type) << "bits " << c.bits;
}

TEST(RadioMappingTest, SignalFromTheTechnologyInUseWithItsFallbacks) {
  ModemReading full;
  full.gsm.rssi = -71.0;
  full.umts.rssi = -65.4;
  full.umts.rscp = -88.5;
  full.lte.rssi = -60.0;
  full.lte.rsrp = -101.6;
  full.nr.rsrp = -95.2;
  full.signalQuality = 50;

  const struct {
    const char* what;
    std::uint32_t bits;
    ModemReading reading;
    std::int16_t dbm;
  } cases[] = {
      {"GSM RSSI", access::kGprs, full, -71},
      {"UMTS RSCP, half rounded away from zero", access::kHspa, full, -89},
      {"LTE RSRP", access::kLte, full, -102},
      {"5G RSRP", access::k5gNr, full, -95},
      {"LTE and 5G: the 5G level", access::kLte | access::k5gNr, full, -95},
      {"5G without levels: LTE's", access::kLte | access::k5gNr,
       [&] {
         ModemReading r = full;
         r.nr = {};
         return r;
       }(),
       -102},
      {"UMTS without RSCP: its RSSI", access::kUmts,
       [&] {
         ModemReading r = full;
         r.umts.rscp.reset();
         return r;
       }(),
       -65},
      {"no levels: 50 percent", access::kLte,
       ModemReading{0, {}, {}, {}, {}, 50, {}, {}, {}, MM_MODEM_STATE_UNKNOWN, {}}, -82},
      {"unknown technology: the percentage", 0, full, -82},
      {"100 percent", 0,
       ModemReading{0, {}, {}, {}, {}, 100, {}, {}, {}, MM_MODEM_STATE_UNKNOWN, {}}, -51},
      {"1 percent", 0, ModemReading{0, {}, {}, {}, {}, 1, {}, {}, {}, MM_MODEM_STATE_UNKNOWN, {}},
       -112},
      {"0 percent: no signal", 0,
       ModemReading{0, {}, {}, {}, {}, 0, {}, {}, {}, MM_MODEM_STATE_UNKNOWN, {}}, 0},
      {"nothing at all: no signal", access::kLte, ModemReading{}, 0},
  };
  for (const auto& c : cases) {
    ModemReading reading = c.reading;
    reading.accessTechnologies = c.bits;
    EXPECT_EQ(SignalStrengthFor(reading), c.dbm) << c.what;
  }
}

TEST(RadioMappingTest, ThreeGppLocationIsParsedFromHexadecimal) {
  const auto location = ParseLocation3gpp("262,01,84CD,2BAF,1A2B");
  ASSERT_TRUE(location);
  EXPECT_EQ(location->lac, 0x84CDu);
  EXPECT_EQ(location->ci, 0x2BAFu);
  EXPECT_EQ(location->tac, 0x1A2Bu);

  const auto old = ParseLocation3gpp("262,01,84cd,D30156");  // no TAC, lower case
  ASSERT_TRUE(old);
  EXPECT_EQ(old->lac, 0x84CDu);
  EXPECT_EQ(old->ci, 0xD30156u);
  EXPECT_FALSE(old->tac);

  const auto zeros = ParseLocation3gpp("262,01,0,1A2B3C4,");  // zero and empty: not known
  ASSERT_TRUE(zeros);
  EXPECT_FALSE(zeros->lac);
  EXPECT_FALSE(zeros->tac);

  for (const char* bad : {"", "262,01,84CD", "262,01,84CD,2BAF,1,2", "262,01,84CX,2BAF,0",
                          "262,01,-1,2BAF,0", "262,01,1,12345678901234567,0"}) {
    EXPECT_FALSE(ParseLocation3gpp(bad)) << bad;
  }
}

// Only a cell in the cut form (see CellIdentifierText) is named in full
// beside the record.
TEST(RadioMappingTest, OnlyACutCellIsNamedInFull) {
  ModemReading reading;
  reading.location3gpp = "262,01,0,FFFFFFFFF,ABCDEF";
  EXPECT_EQ(WideCellIdentity(reading), 0xFFFFFFFFFull);
  reading.location3gpp = "262,01,0,FFFFFFF,ABCDEF";
  EXPECT_EQ(WideCellIdentity(reading), std::nullopt);
  reading.location3gpp = "";
  EXPECT_EQ(WideCellIdentity(reading), std::nullopt);
}

TEST(RadioMappingTest, FieldsOfOneReading) {
  ModemReading reading;
  reading.accessTechnologies = access::kHspa;
  reading.umts.rscp = -87.0;
  reading.operatorName = "Telekom.de";
  reading.operatorCode = "26201";
  reading.location3gpp = "262,01,84CD,D30156,1A2B";
  EXPECT_EQ(FieldsFor(reading), (mwconnstandin::RadioFields{2, -87, "Telekom.de", "26201", "33997",
                                                            IdentifierText(0xD30156)}));

  // LTE: the tracking area in the LAC field; the MNC stays text.
  reading.accessTechnologies = access::kLte;
  reading.lte.rsrp = -99.0;
  reading.operatorCode = "310001";
  reading.location3gpp = "310,001,0,1A2B3C4,3F2";
  EXPECT_EQ(FieldsFor(reading),
            (mwconnstandin::RadioFields{0, -99, "Telekom.de", "310001", "1010", "Br8Pk"}));

  // Either area code stands in for the other when not known; no location, no
  // texts; an operator code too long for the field is left out.
  reading.location3gpp = "310,001,84CD,2BAF,0";
  EXPECT_EQ(FieldsFor(reading).lac, "33997");
  reading.accessTechnologies = access::kUmts;
  reading.location3gpp = "310,001,0,2BAF,1A";
  EXPECT_EQ(FieldsFor(reading).lac, "26");
  reading.location3gpp = "";
  reading.operatorCode = "12345678";
  const mwconnstandin::RadioFields empty = FieldsFor(reading);
  EXPECT_EQ(empty.lac, "");
  EXPECT_EQ(empty.cid, "");
  EXPECT_EQ(empty.plmn, "");
}

TEST(RadioMappingTest, OperatorNameIsCutBetweenCharacters) {
  ModemReading reading;
  reading.operatorName = std::string(31, 'x') + "\xC3\xA9t\xC3\xA9";  // "été" across the limit
  EXPECT_EQ(FieldsFor(reading).networkName, std::string(31, 'x'));
  reading.operatorName = std::string(30, 'x') + "\xC3\xA9t";
  EXPECT_EQ(FieldsFor(reading).networkName, std::string(30, 'x') + "\xC3\xA9");
  EXPECT_EQ(NoModemFields(), mwconnstandin::RadioFields{});
}

}  // namespace
}  // namespace mwconnmm
