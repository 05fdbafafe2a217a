#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel {

// The strict integer syntax of the command line: leading blanks (code 32
// only), an optional "+" or "-", then decimal digits or hexadecimal digits
// introduced by "$", "x", "X", "0x" or "0X". Nothing may follow the last
// digit. Decimal values must fit a signed 32-bit integer; hexadecimal values
// have at most eight digits and are taken as a 32-bit pattern ($FFFFFFFF is
// -1), which a "-" negates. Empty when the text does not follow the syntax.
std::optional<std::int32_t> TryParseInteger(std::string_view text);

}  // namespace ostrel
