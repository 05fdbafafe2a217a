#include "DateTime.h"

#include <array>
#include <chrono>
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

// The civil date as C++20's calendar has it; ok() tells a day the month
// does not have.
std::chrono::year_month_day Date(int year, int month, int day) {
  return std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
         std::chrono::day{static_cast<unsigned>(day)};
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
  if (!Date(result.year, result.month, result.day).ok() || result.hour > 23 || result.minute > 59 ||
      result.second > 59) {
    return std::nullopt;
  }
  return result;
}

std::int64_t SecondsSinceEpoch(const UtcTime& time) {
  const std::chrono::sys_days days{Date(time.year, time.month, time.day)};
  return static_cast<std::int64_t>(days.time_since_epoch().count()) * 86400 + time.hour * 3600 +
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
