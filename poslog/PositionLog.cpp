#include "poslog/PositionLog.h"

namespace ostrel {

TPositionLog::TPositionLog(platform::Process& process, platform::Clock& clock)
    : Process_(process), Clock_(clock) {}

TPositionLog::~TPositionLog() = default;

std::string TPositionLog::DateTimeText() const {
  // One reading of the clock for both halves, so that a second that ticks over
  // between them cannot pair one day's date with the next day's time.
  const platform::LocalDateTime now = Clock_.Now();
  std::string text = Clock_.ShortDateText(now);
  // A time of day of exactly midnight (to the second) is left out: the text is
  // then the date alone, as the regional date-time text shows it.
  if (now.Hour != 0 || now.Minute != 0 || now.Second != 0) {
    text.push_back(' ');
    text.append(Clock_.LongTimeText(now));
  }
  return text;
}

}  // namespace ostrel
