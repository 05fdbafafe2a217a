#include "serial/LineFramer.h"

namespace ostrel {

TLineFramer::TLineFramer(std::string_view separator, std::size_t maxLineLength)
    : Separator_(separator), MaxLineLength_(maxLineLength) {}

void TLineFramer::SetSeparator(std::string_view separator) {
  Separator_ = separator;
  SearchFrom_ = Start_;
}

std::string_view TLineFramer::TakeRest() {
  const std::string_view rest =
      Skipping_ ? std::string_view() : std::string_view(Buffer_).substr(Start_);
  // The bytes stay where they are until the next push, for the caller's view.
  Start_ = SearchFrom_ = Buffer_.size();
  Skipping_ = false;
  return rest;
}

void TLineFramer::Clear() {
  Buffer_.clear();
  Start_ = SearchFrom_ = 0;
  Skipping_ = false;
}

void TLineFramer::DropDelivered() {
  if (Start_ == 0) return;
  Buffer_.erase(0, Start_);
  SearchFrom_ -= Start_;
  Start_ = 0;
}

// Too long to be delivered: only the bytes that may begin the separator
// which ends the line are kept.
void TLineFramer::DropOverlong() {
  Buffer_.erase(0, Buffer_.size() - (Separator_.size() - 1));
  Start_ = SearchFrom_ = 0;
  Skipping_ = true;
}

}  // namespace ostrel
