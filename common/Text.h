#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// Characters with codes 0 to 32 count as blanks for trimming.
constexpr bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// Removes characters with codes 0 to 32 from both ends.
std::string_view Trim(std::string_view text);

// ASCII case conversion; bytes above 127 are left as they are.
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);

// The text of a fixed-width character array: its characters up to the first
// NUL (all of them when there is none), then trimmed.
std::string FixedWidthText(const std::uint8_t* field, std::size_t width);

}  // namespace ostrel
