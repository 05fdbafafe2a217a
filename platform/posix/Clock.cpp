#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <memory>
#include <string>
#include <type_traits>

#include "platform/NativeParts.h"

namespace ostrel::platform {
namespace {

struct FreeLocale {
  void operator()(locale_t locale) const { ::freelocale(locale); }
};
using ScopedLocale = std::unique_ptr<std::remove_pointer_t<locale_t>, FreeLocale>;

// The user's date and time conventions come from the environment (LC_ALL,
// LC_TIME, LANG) as a locale object of our own: the process's global locale
// stays "C", so nothing else in the program changes how it formats text.
class PosixClock final : public Clock {
 public:
  PosixClock() : locale_(::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr))) {
    // A locale the environment names but the system lacks falls back to C.
    if (!locale_) locale_.reset(::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr)));
  }

  LocalDateTime Now() const override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    LocalDateTime result;
    result.Year = local.tm_year + 1900;
    result.Month = local.tm_mon + 1;
    result.Day = local.tm_mday;
    result.Hour = local.tm_hour;
    result.Minute = local.tm_min;
    result.Second = local.tm_sec;
    result.Millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return result;
  }

  std::string ShortDateText(const LocalDateTime& when) const override {
    return Format(D_FMT, when);
  }

  std::string LongTimeText(const LocalDateTime& when) const override { return Format(T_FMT, when); }

 private:
  std::string Format(nl_item format, const LocalDateTime& when) const {
    if (!locale_) return {};
    tm fields{};
    fields.tm_year = when.Year - 1900;
    fields.tm_mon = when.Month - 1;
    fields.tm_mday = when.Day;
    fields.tm_hour = when.Hour;
    fields.tm_min = when.Minute;
    fields.tm_sec = when.Second;
    // Weekday and day of the year, for formats that show them; timegm works
    // them out without any time zone getting involved.
    tm normalized = fields;
    const time_t asUtc = ::timegm(&normalized);
    if (asUtc != static_cast<time_t>(-1)) {
      fields.tm_wday = normalized.tm_wday;
      fields.tm_yday = normalized.tm_yday;
    }
    char text[128];
    const std::size_t length = ::strftime_l(
        text, sizeof text, ::nl_langinfo_l(format, locale_.get()), &fields, locale_.get());
    return std::string(text, length);
  }

  ScopedLocale locale_;
};

}  // namespace

Clock& NativeClock() {
  static PosixClock clock;
  return clock;
}

}  // namespace ostrel::platform
