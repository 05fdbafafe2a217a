#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::map {

// A moment in UTC to the second, as the output log's DATE and TIME columns
// give it.
struct UtcTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const UtcTime&, const UtcTime&) = default;
};

// "23.03.94" and "12:35:19" as the log writes them. The log keeps only two
// digits of the year: 80 to 99 are taken as 19xx, the rest as 20xx, since no
// receiver fed the program before 1980. Nothing else is accepted: a column
// that is shortened, has a fraction or names a day the month does not have
// gives nothing.
std::optional<UtcTime> ParseRecordDateTime(std::string_view date, std::string_view time);

// Seconds since 1970-01-01T00:00:00Z (no leap seconds, like Unix time).
std::int64_t SecondsSinceEpoch(const UtcTime& time);

// ISO 8601 in UTC with the zone said: "1994-03-23T12:35:19Z".
std::string IsoText(const UtcTime& time);

// A duration for people: "45 s", "2 min 05 s", "1 h 02 min 05 s".
std::string DurationText(std::int64_t seconds);

}  // namespace ostrel::map
