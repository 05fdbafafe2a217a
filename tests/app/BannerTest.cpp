#include <gtest/gtest.h>

#include "ExpectedText.h"
#include "app/Ostrel.h"
#include "tests/common/FakeProcess.h"

namespace ostrel {
namespace {

TEST(Banner, VersionTextShowsBothBytesInDecimal) {
  EXPECT_EQ(VersionText(1025), "4.1");
  EXPECT_EQ(VersionText(1280), "5.0");
  EXPECT_EQ(VersionText(0), "0.0");
  EXPECT_EQ(VersionText(65535), "255.255");
  EXPECT_EQ(VersionText(0x0A0B), "10.11");
}

TEST(Banner, IsWrittenLineByLine) {
  test::FakeProcess process({"ostrel"});
  WriteBanner(process);
  EXPECT_EQ(process.Lines(), test::ExpectedBanner());
}

TEST(Banner, EveryUnsettledOrUnknownCodeIsReportedAsUnknown) {
  EXPECT_EQ(StatusLine(TStatusCode::Executing), "INFO: EXECUTING");
  EXPECT_EQ(StatusLine(TStatusCode::CriticalSectionFailed),
            "ERROR: CRITICAL SECTION COULT NOT BE INITIALIZED");
  EXPECT_EQ(StatusLine(TStatusCode::WindowFailed), "ERROR: WINDOWS COULD NOT BE INITIALIZED");
  for (int code : {3, 4, 10, 21, 254, 255}) {
    EXPECT_EQ(StatusLine(static_cast<TStatusCode>(code)), "ERROR: UNKNOWN ERROR") << code;
  }
}

}  // namespace
}  // namespace ostrel
