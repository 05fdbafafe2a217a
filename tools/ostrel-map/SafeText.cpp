#include "SafeText.h"

#include <cstddef>

#include "PrintableText.h"

namespace ostrel::map {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at the front, or 0; `value` is its
// character.
std::size_t Utf8SequenceLength(std::string_view text, unsigned int& value) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned int lowest = 0;
  value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, lowest = 0x80, value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, lowest = 0x800, value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, lowest = 0x10000, value = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (value < lowest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  // U+0080 to U+009F are control characters too, and XML 1.0 discourages
  // them; U+FFFE and U+FFFF are not characters at all.
  if (value <= 0x9F || value == 0xFFFE || value == 0xFFFF) return 0;
  return length;
}

}  // namespace

std::string SafeText(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        result += kReplacement;
      } else {
        result += static_cast<char>(c);
      }
      text.remove_prefix(1);
      continue;
    }
    unsigned int value = 0;
    if (const std::size_t length = Utf8SequenceLength(text, value); length > 0) {
      // A bidirectional control would turn round what follows it wherever
      // the text is shown (a popup, a GIS tool's table).
      if (tooltext::IsBidiControl(value)) {
        result += kReplacement;
      } else {
        result += text.substr(0, length);
      }
      text.remove_prefix(length);
      continue;
    }
    if (c < 0xA0) {
      result += kReplacement;  // a C1 control character as Latin-1
    } else {
      result += static_cast<char>(0xC0 | (c >> 6));
      result += static_cast<char>(0x80 | (c & 0x3F));
    }
    text.remove_prefix(1);
  }
  return result;
}

}  // namespace ostrel::map
