// Whole records: every field of each sentence type lands in its own member.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "EventRecorder.h"
#include "nmea/GPSdataU.h"

namespace ostrel::test {
namespace {

using TTexts = std::vector<std::string>;

struct TRecordCase {
  const char* Name;
  std::string_view Line;
  TTexts Expected;  // all record fields in declaration order, Checksum last
};

void PrintTo(const TRecordCase& c, std::ostream* os) {
  *os << c.Line;
}

const TRecordCase kRecordCases[] = {
    {"Gga",
     "$GPGGA,123519,4807.038,N,01131.000,E,2,08,0.9,545.4,M,46.9,M,3.2,0120*68",
     {"$GPGGA", "123519", "4807.038", "N", "01131.000", "E", "2", "08", "0.9", "545.4", "M", "46.9",
      "M", "3.2", "0120", "68"}},
    {"GgaEndingAfterAltitudeUnit",
     "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M*1F",
     {"$GPGGA", "123519", "4807.038", "N", "01131.000", "E", "1", "08", "0.9", "545.4", "M", "", "",
      "", "", "1F"}},
    {"Gll",
     "$GPGLL,4916.45,N,12311.12,W,225444,A,A*5C",
     {"$GPGLL", "4916.45", "N", "12311.12", "W", "225444", "A", "A", "5C"}},
    {"Gsa",
     "$GNGSA,A,3,01,02,03,04,05,06,07,08,09,10,11,12,1.8,1.0,1.5*23",
     {"$GNGSA", "A", "3", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12",
      "1.8", "1.0", "1.5", "23"}},
    {"GsaWithEmptyChannels",
     "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39",
     {"$GPGSA", "A", "3", "04", "05", "", "09", "12", "", "", "24", "", "", "", "", "2.5", "1.3",
      "2.1", "39"}},
    {"Gsv",
     "$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75",
     {"$GPGSV", "2",  "1",  "08",  "01", "40", "083", "46",  "02", "17", "308",
      "41",     "12", "07", "344", "39", "14", "22",  "228", "45", "75"}},
    {"Rmc",
     "$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*19",
     {"$GNRMC", "123519", "A", "4807.038", "N", "01131.000", "E", "022.4", "084.4", "230394",
      "003.1", "W", "A", "19"}},
    {"RmcWithNavigationalStatus",
     "$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A,V*63",
     {"$GNRMC", "123519", "A", "4807.038", "N", "01131.000", "E", "022.4", "084.4", "230394",
      "003.1", "W", "A", "63"}},
    {"RmcWithoutFix",
     "$GPRMC,225446,V,,,,,,,191194,,,N*55",
     {"$GPRMC", "225446", "V", "", "", "", "", "", "", "191194", "", "", "N", "55"}},
    {"Vtg",
     "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25",
     {"$GPVTG", "054.7", "T", "034.4", "M", "005.5", "N", "010.2", "K", "A", "25"}},
    {"Zda",
     "$GPZDA,201530.00,04,07,2002,-02,30*4C",
     {"$GPZDA", "201530.00", "04", "07", "2002", "-02", "30", "4C"}},
    {"ZdaWithoutChecksum",
     "$GPZDA,201530.00,04,07,2002,-02,30",
     {"$GPZDA", "201530.00", "04", "07", "2002", "-02", "", ""}},
};

class RecordsTest : public testing::TestWithParam<TRecordCase> {};

TEST_P(RecordsTest, FillsEveryFieldInOrder) {
  const TRecordCase& c = GetParam();
  TGPSdata decoder;
  TEventRecorder recorder(decoder);

  decoder.ProcessLine(nullptr, std::string(c.Line));

  ASSERT_EQ(recorder.Records.size(), 1u) << testing::PrintToString(recorder.Events);
  EXPECT_EQ(recorder.Records.front(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Sentences, RecordsTest, testing::ValuesIn(kRecordCases),
                         [](const testing::TestParamInfo<TRecordCase>& row) {
                           return std::string(row.param.Name);
                         });

// Records are views into the line and die with their event: two sentences in a
// row must not leak fields of the first into the second.
TEST(RecordReuseTest, NothingCarriesOverFromTheSentenceBefore) {
  TGPSdata decoder;
  TEventRecorder recorder(decoder);

  decoder.ProcessLine(nullptr,
                      "$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75");
  decoder.ProcessLine(nullptr, "$GPGSV,2,2,08,05,10,100,30*47");
  decoder.ProcessLine(nullptr,
                      "$GPGGA,123519,4807.038,N,01131.000,E,2,08,0.9,545.4,M,46.9,M,3.2,0120*68");
  decoder.ProcessLine(nullptr, "$GPGGA,123520,4807.038,N*2D");

  ASSERT_EQ(recorder.Records.size(), 4u);
  EXPECT_EQ(recorder.Records[1], (TTexts{"$GPGSV", "2", "2", "08", "05", "10", "100", "30", "47"}));
  EXPECT_EQ(recorder.Records[3], (TTexts{"$GPGGA", "123520", "4807.038", "N", "", "", "", "", "",
                                         "", "", "", "", "", "", "2D"}));
}

}  // namespace
}  // namespace ostrel::test
