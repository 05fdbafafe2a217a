#pragma once

#include <mutex>
#include <string>

#include "platform/Clock.h"

namespace ostrel::test {

// A clock that stands still until the test sets it; the regional texts are
// day.month.year and a 24-hour time, whatever the machine's locale.
class FakeClock : public platform::Clock {
 public:
  FakeClock() = default;
  explicit FakeClock(const platform::LocalDateTime& now) : now_(now) {}

  platform::LocalDateTime Now() const override;
  std::string ShortDateText(const platform::LocalDateTime& when) const override;
  std::string LongTimeText(const platform::LocalDateTime& when) const override;

  void Set(const platform::LocalDateTime& when);

 private:
  mutable std::mutex guard_;
  platform::LocalDateTime now_{2026, 12, 15, 14, 25, 30, 0};
};

}  // namespace ostrel::test
