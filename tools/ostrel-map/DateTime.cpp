#include "DateTime.h"

#include <array>
#include <cstdio>

namespace ostrel::map {
namespace {

// Two decimal digits at the front of the text, or nothing.
std::optional<int> TwoDigits(std::string_view text) {
  if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') {
    return std::nullopt;
  }
  return (text[0] - '0') * 10 + (text[1] - '0');
}

// "aa<sep>bb<sep>cc" as three numbers.
std::optional<std::array<int, 3>> ThreePairs(std::string_view text, char separator) {
  if (text.size() != 8 || text[2] != separator || text[5] != separator) return std::nullopt;
  auto a = TwoDigits(text.substr(0, 2));
  auto b = TwoDigits(text.substr(3, 2));
  auto c = TwoDigits(text.substr(6, 2));
  if (!a || !b || !c) return std::nullopt;
  return std::array<int, 3>{*a, *b, *c};
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(int year, int month, int day) {
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<UtcTime> ParseRecordDateTime(std::string_view date, std::string_view time) {
  auto d = ThreePairs(date, '.');
  auto t = ThreePairs(time, ':');
  if (!d || !t) return std::nullopt;
  UtcTime result;
  result.day = (*d)[0];
  result.month = (*d)[1];
  result.year = (*d)[2] >= 80 ? 1900 + (*d)[2] : 2000 + (*d)[2];
  result.hour = (*t)[0];
  result.minute = (*t)[1];
  result.second = (*t)[2];
  if (result.month < 1 || result.month > 12 || result.day < 1 ||
      result.day > DaysInMonth(result.year, result.month) || result.hour > 23 ||
      result.minute > 59 || result.second > 59) {
    return std::nullopt;
  }
  return result;
}

std::int64_t SecondsSinceEpoch(const UtcTime& time) {
  return DaysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
         time.minute * 60 + time.second;
}

std::string IsoText(const UtcTime& time) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02dZ", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return text.data();
}

std::string DurationText(std::int64_t seconds) {
  std::array<char, 48> text{};
  const long long h = seconds / 3600;
  const long long m = seconds / 60 % 60;
  const long long s = seconds % 60;
  if (h > 0) {
    std::snprintf(text.data(), text.size(), "%lld h %02lld min %02lld s", h, m, s);
  } else if (m > 0) {
    std::snprintf(text.data(), text.size(), "%lld min %02lld s", m, s);
  } else {
    std::snprintf(text.data(), text.size(), "%lld s", s);
  }
  return text.data();
}

}  // namespace ostrel::map
