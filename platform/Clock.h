#pragma once

#include <string>

namespace ostrel::platform {

struct LocalDateTime {
  int Year = 0;
  int Month = 0;  // 1 to 12
  int Day = 0;    // 1 to 31
  int Hour = 0;   // 0 to 23
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

// The local clock and the user's regional date and time formats.
class Clock {
 public:
  virtual ~Clock() = default;

  virtual LocalDateTime Now() const = 0;

  // The date in the user's short date format (31.03.2009 where dates are
  // written day.month.year).
  virtual std::string ShortDateText(const LocalDateTime& when) const = 0;

  // The time in the user's long time format (14:25:30 with a 24-hour clock).
  virtual std::string LongTimeText(const LocalDateTime& when) const = 0;
};

}  // namespace ostrel::platform
