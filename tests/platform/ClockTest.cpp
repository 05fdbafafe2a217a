#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Platform.h"

namespace ostrel {
namespace {

// Seconds since an arbitrary origin, good enough to compare two readings.
long long SecondsOf(int year, int month, int day, int hour, int minute, int second) {
  // Days from civil date (proleptic Gregorian).
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long days = era * 146097 + dayOfEra;
  return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

TEST(Clock, NowIsTheLocalTime) {
  const platform::LocalDateTime now = platform::Native().clock.Now();
  const std::time_t reference = std::time(nullptr);
  const std::tm local = *std::localtime(&reference);
  const long long difference =
      SecondsOf(now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second) -
      SecondsOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec);
  // Two readings on a loaded machine; an hour off would be a time zone fault.
  EXPECT_LE(std::llabs(difference), 60);
  EXPECT_GE(now.Millisecond, 0);
  EXPECT_LE(now.Millisecond, 999);
}

TEST(Clock, RegionalTextsShowTheGivenDateAndTime) {
  const platform::Clock& clock = platform::Native().clock;
  const platform::LocalDateTime when{2009, 3, 31, 14, 25, 30, 123};
  const std::string date = clock.ShortDateText(when);
  const std::string time = clock.LongTimeText(when);
  // Whatever the user's order and separators: the day, and the year in two
  // or four digits.
  EXPECT_NE(date.find("31"), std::string::npos) << date;
  EXPECT_NE(date.find("09"), std::string::npos) << date;
  EXPECT_NE(time.find("25"), std::string::npos) << time;
  EXPECT_NE(time.find("30"), std::string::npos) << time;
  EXPECT_EQ(time.find("123"), std::string::npos) << time;

  const std::string otherDate = clock.ShortDateText({2010, 12, 1, 0, 0, 0, 0});
  EXPECT_NE(otherDate.find("12"), std::string::npos) << otherDate;
  EXPECT_NE(otherDate, date);
}

}  // namespace
}  // namespace ostrel
