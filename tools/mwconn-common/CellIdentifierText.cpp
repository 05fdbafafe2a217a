#include "CellIdentifierText.h"

namespace mwconnstandin {
namespace {

constexpr std::string_view kBase62 =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kLetters = kBase62.substr(10);
constexpr std::uint64_t kFourDigits = 62ull * 62 * 62 * 62;
constexpr std::uint64_t kLargestDecimal = 99999;
constexpr char kCutMark = '~';

std::string FourBase62Digits(std::uint64_t value) {
  std::string digits(4, '0');
  for (int i = 3; i >= 0; --i, value /= 62)
    digits[static_cast<std::size_t>(i)] = kBase62[value % 62];
  return digits;
}

std::optional<std::uint64_t> ReadBase62(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) {
    const std::size_t digit = kBase62.find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    value = value * 62 + digit;
  }
  return value;
}

}  // namespace

std::string IdentifierText(std::uint64_t value) {
  if (value <= kLargestDecimal) return std::to_string(value);
  if (value < kLetters.size() * kFourDigits) {
    return kLetters[value / kFourDigits] + FourBase62Digits(value % kFourDigits);
  }
  return kCutMark + FourBase62Digits(value % kFourDigits);
}

std::optional<ReadIdentifier> ParseIdentifierText(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  if (text.find_first_not_of("0123456789") == std::string_view::npos) {
    std::uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return ReadIdentifier{value, false};
  }
  if (text.size() != 5) return std::nullopt;
  const auto digits = ReadBase62(text.substr(1));
  if (!digits) return std::nullopt;
  if (text.front() == kCutMark) return ReadIdentifier{*digits, true};
  const std::size_t letter = kLetters.find(text.front());
  if (letter == std::string_view::npos) return std::nullopt;
  const std::uint64_t value = letter * kFourDigits + *digits;
  // Every value the letter form holds is above the decimals; a text below
  // them is no text the writer makes.
  if (value <= kLargestDecimal) return std::nullopt;
  return ReadIdentifier{value, false};
}

}  // namespace mwconnstandin
