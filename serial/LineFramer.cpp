#include "serial/LineFramer.h"

#include <algorithm>

namespace ostrel {

TLineFramer::TLineFramer(std::string_view separator, std::size_t maxLineLength)
    : Separator_(separator), MaxLineLength_(maxLineLength) {}

void TLineFramer::SetSeparator(std::string_view separator) {
  Separator_ = separator;
  SearchFrom_ = Start_;
}

std::string_view TLineFramer::TakeRest() {
  const std::string_view rest = Skipping_ ? std::string_view() : Kept().substr(Start_);
  // The bytes stay where they are until the next push, for the caller's view.
  Start_ = SearchFrom_ = Length_;
  Skipping_ = false;
  return rest;
}

void TLineFramer::Clear() {
  Length_ = 0;
  Start_ = SearchFrom_ = 0;
  Skipping_ = false;
}

void TLineFramer::Keep(std::string_view bytes) {
  if (bytes.size() > Buffer_.size() - Length_) {
    // Grown as a string grows, and all of it taken into use.
    Buffer_.resize(Length_ + bytes.size());
    Buffer_.resize(Buffer_.capacity());
  }
  std::copy(bytes.begin(), bytes.end(), Buffer_.begin() + Length_);
  Length_ += bytes.size();
}

void TLineFramer::DropDelivered() {
  if (Start_ == 0) return;
  std::copy(Buffer_.begin() + Start_, Buffer_.begin() + Length_, Buffer_.begin());
  Length_ -= Start_;
  SearchFrom_ -= Start_;
  Start_ = 0;
}

// Too long to be delivered: only the bytes that may begin the separator
// which ends the line are kept.
void TLineFramer::DropOverlong() {
  const std::size_t keep = Separator_.size() - 1;
  std::copy(Buffer_.begin() + Length_ - keep, Buffer_.begin() + Length_, Buffer_.begin());
  Length_ = keep;
  Start_ = SearchFrom_ = 0;
  Skipping_ = true;
}

}  // namespace ostrel
