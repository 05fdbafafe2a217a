#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/NamedObjects.h"

namespace ostrel::test {

// MWconn's shared record in ordinary memory; counts how often it is reached.
class FakeMWconnView : public platform::MappedView {
 public:
  static constexpr std::size_t kSize = 984;

  std::size_t Size() const override { return kSize; }
  bool Read(std::size_t offset, std::span<std::uint8_t> buffer) override;

  // Reads fail as they do when the object behind a view has shrunk.
  void FailReads(bool fail) { failReads_ = fail; }

  void SetSignalStrength(std::int16_t dBm);
  // Puts the bytes at the offset and fills the rest of the width with NUL.
  void SetField(std::size_t offset, std::size_t width, std::string_view bytes);
  void SetByte(std::size_t offset, std::uint8_t value) { bytes_[offset] = value; }
  void SetPLMN(std::string_view bytes);
  void SetLAC(std::string_view bytes);
  void SetCID(std::string_view bytes);

  int Reads() const { return reads_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
  std::atomic<int> reads_{0};
  std::atomic<bool> failReads_{false};
};

}  // namespace ostrel::test
