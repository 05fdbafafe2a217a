#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "poslog/LogFormat.h"
#include "poslog/RecordWriter.h"
#include "tests/common/FakeClock.h"
#include "tests/common/FakeProcess.h"

namespace ostrel::test {
namespace {

TEST(StatusTest, OnlyAnUpperCaseAFirstIsValid) {
  struct Case {
    std::string_view status;
    bool valid;
  };
  for (const Case& c : {Case{"A", true}, Case{"AV", true}, Case{"V", false}, Case{"", false},
                        Case{"a", false}, Case{" A", false}, Case{"D", false}}) {
    EXPECT_EQ(TRecordWriter::IsStatusValid(c.status), c.valid) << "status \"" << c.status << "\"";
  }
}

TEST(RecordColumnTest, DateAndTimeAreCutIntoThreePairs) {
  struct Case {
    std::string_view text, date, time;
  };
  const Case cases[] = {
      {"230394", "23.03.94", "23:03:94"},
      {"123519.00", "12.35.19", "12:35:19"},  // the fraction is dropped
      {"2303", "23.03.", "23:03:"},           // short texts keep their separators
      {"23039", "23.03.9", "23:03:9"},
      {"2", "2..", "2::"},
      {"", "..", "::"},
      {"ab c!?x", "ab. c.!?", "ab: c:!?"},  // no digit test
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logformat::RecordDate(c.text), c.date) << c.text;
    EXPECT_EQ(logformat::RecordTime(c.text), c.time) << c.text;
  }
}

TEST(DateTimeTextTest, TimeIsLeftOutOnlyAtMidnightToTheSecond) {
  struct Case {
    platform::LocalDateTime when;
    std::string_view text;
  };
  const Case cases[] = {
      {{2026, 12, 16, 0, 0, 0, 0}, "16.12.2026"},
      {{2026, 12, 16, 0, 0, 0, 999}, "16.12.2026"},  // milliseconds do not count
      {{2026, 12, 16, 0, 0, 1, 0}, "16.12.2026 00:00:01"},
      {{2026, 12, 16, 0, 1, 0, 0}, "16.12.2026 00:01:00"},
      {{2026, 12, 16, 1, 0, 0, 0}, "16.12.2026 01:00:00"},
      {{2026, 12, 15, 23, 59, 59, 999}, "15.12.2026 23:59:59"},
  };
  FakeProcess console;
  FakeClock clock;
  TRecordWriter writer(console, clock);
  for (const Case& c : cases) {
    clock.Set(c.when);
    EXPECT_EQ(writer.DateTimeText(), c.text);
  }
}

}  // namespace
}  // namespace ostrel::test
