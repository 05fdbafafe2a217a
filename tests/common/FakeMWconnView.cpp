#include "FakeMWconnView.h"

#include <algorithm>
#include <stdexcept>

#include "mwconn/MWpasU.h"

namespace ostrel::test {

bool FakeMWconnView::Read(std::size_t offset, std::span<std::uint8_t> buffer) {
  ++reads_;
  if (failReads_ || offset > kSize || buffer.size() > kSize - offset) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
  return true;
}

void FakeMWconnView::SetSignalStrength(std::int16_t dBm) {
  const auto value = static_cast<std::uint16_t>(dBm);
  bytes_[TMWconnRecord::kSignalStrengthOffset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes_[TMWconnRecord::kSignalStrengthOffset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void FakeMWconnView::SetField(std::size_t offset, std::size_t width, std::string_view bytes) {
  if (bytes.size() > width) throw std::logic_error("field too long");
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), width, std::uint8_t{0});
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void FakeMWconnView::SetPLMN(std::string_view bytes) {
  SetField(TMWconnRecord::kPLMNOffset, TMWconnRecord::kPLMNWidth, bytes);
}

void FakeMWconnView::SetLAC(std::string_view bytes) {
  SetField(TMWconnRecord::kLACOffset, TMWconnRecord::kLACWidth, bytes);
}

void FakeMWconnView::SetCID(std::string_view bytes) {
  SetField(TMWconnRecord::kCIDOffset, TMWconnRecord::kCIDWidth, bytes);
}

}  // namespace ostrel::test
