// Lines in, events out: which events a line raises, in order, with the talker
// and the key fields of the record.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "EventRecorder.h"
#include "nmea/GPSdataU.h"
#include "tests/common/ExampleSentences.h"

namespace ostrel::test {
namespace {

struct TDispatchCase {
  const char* Name;
  std::string_view Line;
  std::vector<std::string> Expected;
  bool CheckChecksum = true;
  bool AcceptBadChecksum = false;
};

void PrintTo(const TDispatchCase& c, std::ostream* os) {
  *os << c.Line;
}

const std::string kRmcEvent = "RMC GP $GPRMC time=123519 status=A varEW=W mode= cs=6A";
const std::string kRmcBadChecksumEvent = "RMC GP $GPRMC time=123519 status=A varEW=W mode= cs=6B";

const TDispatchCase kDispatchCases[] = {
    {.Name = "GoodRmc", .Line = kRmc, .Expected = {"Receive", "Fields 12 cs=6A", kRmcEvent}},
    {.Name = "BadChecksumDropped",
     .Line = kRmcBadChecksum,
     .Expected = {"Receive", "ChecksumError"}},
    {.Name = "BadChecksumAccepted",
     .Line = kRmcBadChecksum,
     .Expected = {"Receive", "ChecksumError", "Fields 12 cs=6B", kRmcBadChecksumEvent},
     .AcceptBadChecksum = true},
    {.Name = "BadChecksumNotChecked",
     .Line = kRmcBadChecksum,
     .Expected = {"Receive", "Fields 12 cs=6B", kRmcBadChecksumEvent},
     .CheckChecksum = false},
    {.Name = "LowerCaseChecksumDigits",
     .Line = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a",
     .Expected = {"Receive", "Fields 12 cs=6a",
                  "RMC GP $GPRMC time=123519 status=A varEW=W mode= cs=6a"}},
    // "*" with nothing after it stands for 0: good only when the XOR is 0.
    {.Name = "EmptyChecksumZeroSum",
     .Line = "$GPTXT,01,01,02,ZEROAAO*",
     .Expected = {"Receive", "Fields 5 cs="}},
    {.Name = "EmptyChecksumNonZeroSum",
     .Line = "$GPTXT,01,01,02,ANTSTATUS=OK*",
     .Expected = {"Receive", "ChecksumError"}},
    // Only the last two characters after "*" decide.
    {.Name = "ThreeChecksumDigitsLastTwoRight",
     .Line = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*16A",
     .Expected = {"Receive", "Fields 12 cs=16A",
                  "RMC GP $GPRMC time=123519 status=A varEW=W mode= cs=16A"}},
    {.Name = "ThreeChecksumDigitsLastTwoWrong",
     .Line = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A0",
     .Expected = {"Receive", "ChecksumError"}},
    // The checksum skips the stray bytes, the address field does not.
    {.Name = "StrayBytesBeforeDollar",
     .Line = "xy$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
     .Expected = {"Receive", "Fields 12 cs=6A", "Invalid xy$GPRMC"}},
    // The rest of a sentence cut off when reading started.
    {.Name = "TailWithoutDollar",
     .Line = "084.4,230394,003.1,W*6A",
     .Expected = {"Receive", "ChecksumError"}},
    {.Name = "TalkerWithoutType",
     .Line = "$GP,A*7A",
     .Expected = {"Receive", "Fields 2 cs=7A", "Invalid $GP"}},
    {.Name = "BlankType", .Line = "$GP ,A*5A", .Expected = {"Receive", "Fields 2 cs=5A"}},
    {.Name = "TypeWithTrailingLetter",
     .Line = "$GPGGAX,123519*2F",
     .Expected = {"Receive", "Fields 2 cs=2F"}},
    {.Name = "LowerCaseTypeWithTrailingBlank",
     .Line = "$GNrmc ,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*19",
     .Expected = {"Receive", "Fields 13 cs=19",
                  "RMC GN $GNrmc  time=123519 status=A varEW=W mode=A cs=19"}},
    {.Name = "Proprietary",
     .Line = "$PGRME,15.0,M,45.0,M,25.0,M*1C",
     .Expected = {"Receive", "Fields 7 cs=1C"}},
    {.Name = "Text",
     .Line = "$GPTXT,01,01,02,ANTSTATUS=OK*3B",
     .Expected = {"Receive", "Fields 5 cs=3B"}},
    {.Name = "EmptyLine", .Line = "", .Expected = {"Receive", "Fields 0 cs="}},
    {.Name = "NoCommaNoStar", .Line = "$GPRMC", .Expected = {"Receive", "Fields 0 cs="}},
    // Without "*" the text after the last comma is lost, and nothing is tested.
    {.Name = "NoChecksumLosesLastField",
     .Line = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W",
     .Expected = {"Receive",
                  "Fields 11 cs=", "RMC GP $GPRMC time=123519 status=A varEW= mode= cs="}},
    {.Name = "ZdaWithoutChecksum",
     .Line = "$GPZDA,201530.00,04,07,2002,00,00",
     .Expected = {"Receive",
                  "Fields 6 cs=", "ZDA GP $GPZDA time=201530.00 year=2002 zone=00: cs="}},
    {.Name = "GgaEndingAfterAltitudeUnit",
     .Line = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M*1F",
     .Expected = {"Receive", "Fields 11 cs=1F",
                  "GGA GP $GPGGA time=123519 altUnit=M geoid= station= cs=1F"}},
    {.Name = "RmcWithNavigationalStatus",
     .Line = "$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,D,V*66",
     .Expected = {"Receive", "Fields 14 cs=66",
                  "RMC GN $GNRMC time=123519 status=A varEW=W mode=D cs=66"}},
    {.Name = "GsvFourSatellites",
     .Line = kGsv,
     .Expected = {"Receive", "Fields 20 cs=75",
                  "GSV GP $GPGSV 1/2 [01/40/083/46 02/17/308/41 12/07/344/39 14/22/228/45] "
                  "cs=75"}},
    {.Name = "GsvThreeSatellites",
     .Line = "$GPGSV,3,3,11,22,42,067,42,24,14,311,43,27,05,244,00*4D",
     .Expected = {"Receive", "Fields 16 cs=4D",
                  "GSV GP $GPGSV 3/3 [22/42/067/42 24/14/311/43 27/05/244/00] cs=4D"}},
    {.Name = "GsvNoSatellites",
     .Line = "$GPGSV,1,1,00*79",
     .Expected = {"Receive", "Fields 4 cs=79", "GSV GP $GPGSV 1/1 [] cs=79"}},
    {.Name = "GsvEmptySnr",
     .Line = "$GPGSV,3,3,11,22,42,067,42,24,14,311,*78",
     .Expected = {"Receive", "Fields 12 cs=78",
                  "GSV GP $GPGSV 3/3 [22/42/067/42 24/14/311/] cs=78"}},
    {.Name = "GsvMissingSnr",
     .Line = "$GPGSV,3,3,11,22,42,067,42,24,14,311*54",
     .Expected = {"Receive", "Fields 11 cs=54",
                  "GSV GP $GPGSV 3/3 [22/42/067/42 24/14/311/] cs=54"}},
    // A trailing signal ID becomes a satellite of its own.
    {.Name = "GsvTrailingSignalId",
     .Line = "$GAGSV,1,1,02,02,40,083,46,07,17,308,41,7*71",
     .Expected = {"Receive", "Fields 13 cs=71",
                  "GSV GA $GAGSV 1/1 [02/40/083/46 07/17/308/41 7///] cs=71"}},
};

class DispatchTest : public testing::TestWithParam<TDispatchCase> {};

TEST_P(DispatchTest, RaisesTheseEventsInOrder) {
  const TDispatchCase& c = GetParam();
  TGPSdata decoder;
  decoder.CheckChecksum = c.CheckChecksum;
  decoder.AcceptBadChecksum = c.AcceptBadChecksum;
  TEventRecorder recorder(decoder);

  // A copy of exactly the line's length, so that no view can reach beyond it.
  const std::string line(c.Line);
  decoder.ProcessLine(nullptr, line);

  EXPECT_EQ(recorder.Events, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, DispatchTest, testing::ValuesIn(kDispatchCases),
                         [](const testing::TestParamInfo<TDispatchCase>& row) {
                           return std::string(row.param.Name);
                         });

TEST(DispatchTableTest, HoldsTheSevenTypesInSearchOrder) {
  const TGPSdata decoder;
  std::vector<std::string_view> names;
  for (const TCommandMethod& row : decoder.Commands) names.push_back(row.Name);
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"GGA", "GLL", "GSA", "GSV", "RMC", "VTG", "ZDA"}));
}

TEST(DispatchTableTest, DispatchFollowsTheTableContents) {
  TGPSdata decoder;
  TEventRecorder recorder(decoder);
  decoder.Commands.push_back({"RMA", &TGPSdata::ParseRMC});
  decoder.Commands.erase(decoder.Commands.begin());  // GGA

  decoder.ProcessLine(nullptr, "$GPRMA,1,A*39");
  decoder.ProcessLine(nullptr, "$GPGGA,123519*77");

  EXPECT_EQ(recorder.Events,
            (std::vector<std::string>{"Receive", "Fields 3 cs=39",
                                      "RMC GP $GPRMA time=1 status=A varEW= mode= cs=39", "Receive",
                                      "Fields 2 cs=77"}));
}

// A subscriber may decode another line from inside an event; the outer
// sentence's fields and satellites must survive it even when the inner line
// is long enough to need more storage.
TEST(NestedDecodingTest, InnerLineLeavesOuterRecordIntact) {
  TGPSdata decoder;
  decoder.CheckChecksum = false;  // the inner line carries no valid checksum
  std::string inner = "$GPGSV,9,9,99";
  for (int i = 0; i < 40; ++i) inner += ",01,02,003,04";
  inner += "*";
  bool nested = false;
  std::vector<std::string> outerSatellites;
  std::vector<std::size_t> innerCounts;

  decoder.OnSentenceFields.Assign([&](TGPSdata& d, std::string_view, TFields, std::string_view) {
    if (nested) return;
    nested = true;
    d.ProcessLine(nullptr, inner);
  });
  decoder.OnGSV.Assign([&](TGPSdata& d, std::string_view, const TGSVdata& record) {
    if (record.MessageNumber == "9") {
      innerCounts.push_back(record.Satellites.size());
      return;
    }
    d.ProcessLine(nullptr, inner);  // while the outer satellites are in use
    for (const TGSVsatellite& s : record.Satellites) {
      outerSatellites.push_back(std::string(s.SatelliteID) + "/" + std::string(s.SNR));
    }
    EXPECT_EQ(record.Checksum, "4D");
  });

  decoder.ProcessLine(nullptr, "$GPGSV,3,3,11,22,42,067,42,24,14,311,43,27,05,244,00*4D");

  EXPECT_EQ(innerCounts, (std::vector<std::size_t>{40, 40}));
  EXPECT_EQ(outerSatellites, (std::vector<std::string>{"22/42", "24/43", "27/00"}));
}

}  // namespace
}  // namespace ostrel::test
