#include "FakeClock.h"

#include "cmdline/LogFileName.h"

namespace ostrel::test {

platform::LocalDateTime FakeClock::Now() const {
  std::lock_guard lock(guard_);
  return now_;
}

void FakeClock::Set(const platform::LocalDateTime& when) {
  std::lock_guard lock(guard_);
  now_ = when;
}

std::string FakeClock::ShortDateText(const platform::LocalDateTime& when) const {
  return ZeroPad(when.Day, 2) + "." + ZeroPad(when.Month, 2) + "." + ZeroPad(when.Year, 4);
}

std::string FakeClock::LongTimeText(const platform::LocalDateTime& when) const {
  return ZeroPad(when.Hour, 2) + ":" + ZeroPad(when.Minute, 2) + ":" + ZeroPad(when.Second, 2);
}

}  // namespace ostrel::test
