#include <windows.h>

#include <string>

#include "platform/NativeParts.h"

namespace ostrel::platform {
namespace {

SYSTEMTIME ToSystemTime(const LocalDateTime& when) {
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(when.Year);
  time.wMonth = static_cast<WORD>(when.Month);
  time.wDay = static_cast<WORD>(when.Day);
  time.wHour = static_cast<WORD>(when.Hour);
  time.wMinute = static_cast<WORD>(when.Minute);
  time.wSecond = static_cast<WORD>(when.Second);
  time.wMilliseconds = static_cast<WORD>(when.Millisecond);
  return time;
}

// The user's regional formats, as the control panel sets them.
class Win32Clock final : public Clock {
 public:
  LocalDateTime Now() const override {
    SYSTEMTIME time{};
    ::GetLocalTime(&time);
    LocalDateTime result;
    result.Year = time.wYear;
    result.Month = time.wMonth;
    result.Day = time.wDay;
    result.Hour = time.wHour;
    result.Minute = time.wMinute;
    result.Second = time.wSecond;
    result.Millisecond = time.wMilliseconds;
    return result;
  }

  std::string ShortDateText(const LocalDateTime& when) const override {
    const SYSTEMTIME time = ToSystemTime(when);
    char text[128];
    const int length =
        ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length - 1)) : std::string();
  }

  std::string LongTimeText(const LocalDateTime& when) const override {
    const SYSTEMTIME time = ToSystemTime(when);
    char text[128];
    const int length = ::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length - 1)) : std::string();
  }
};

}  // namespace

Clock& NativeClock() {
  static Win32Clock clock;
  return clock;
}

}  // namespace ostrel::platform
