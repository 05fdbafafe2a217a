#include <cstdint>
#include <cstring>
#include <string_view>

#include "nmea/GPSdataU.h"

namespace ostrel {

namespace {

// Anything that is not a hexadecimal digit counts as 0 rather than failing the
// number: "*4G" reads as 0x40.
constexpr std::uint32_t HexDigitOrZero(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  return 0;
}

// XOR of all bytes, eight at a time: this is the longest loop a typical line
// goes through, and a byte at a time it costs a third of the decoding.
std::uint8_t XorOfBytes(std::string_view text) {
  std::uint64_t wide = 0;
  std::size_t i = 0;
  for (; i + sizeof wide <= text.size(); i += sizeof wide) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    wide ^= word;
  }
  wide ^= wide >> 32;
  wide ^= wide >> 16;
  wide ^= wide >> 8;
  auto sum = static_cast<std::uint8_t>(wide);
  for (; i < text.size(); ++i) sum ^= static_cast<std::uint8_t>(text[i]);
  return sum;
}

}  // namespace

// Wraps in 32 bits, so only the last two digits decide the low byte that the
// checksum test compares: "*147" passes where "*47" does. Digits before the
// last eight are shifted out entirely, so they are not read at all: a long
// line of garbage after "*" costs nothing here.
std::int32_t TGPSdata::HexToInt(std::string_view text) {
  constexpr std::size_t kDigitsIn32Bits = 8;
  if (text.size() > kDigitsIn32Bits) text.remove_prefix(text.size() - kDigitsIn32Bits);
  std::uint32_t value = 0;
  for (const char c : text) value = value * 16 + HexDigitOrZero(c);
  return static_cast<std::int32_t>(value);
}

// $GPGLL,4916.45,N,12311.12,W,225444,A,A*5C
// XOR of everything between the first "$" and the first "*", compared with the
// low byte of the text after the "*" read as hexadecimal. Bytes before the "$"
// are not part of the sum; a "*" with nothing after it stands for 0.
bool TGPSdata::VerifyChecksum(std::string_view text) {
  const std::size_t dollar = text.find('$');
  const std::size_t star = text.find('*');
  if (dollar == std::string_view::npos || star == std::string_view::npos || dollar >= star) {
    return false;
  }
  const std::uint8_t sum = XorOfBytes(text.substr(dollar + 1, star - dollar - 1));
  const auto expected = static_cast<std::uint32_t>(HexToInt(text.substr(star + 1)));
  return (expected & 0xFFu) == sum;
}

}  // namespace ostrel
