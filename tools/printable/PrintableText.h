#pragma once

// Texts that come from outside (a modem's operator name, a command typed or
// read from a script) on their way to a terminal.

#include <string>
#include <string_view>

namespace tooltext {

// `text` as it can be printed on one line without the terminal doing anything
// but show it. Each of these becomes one "?":
// - a control character: bytes 0 to 31 and 127, and the C1 controls U+0080
//   to U+009F (which a terminal may take as 8-bit escape sequences);
// - a Unicode bidirectional control (U+061C, U+200E, U+200F, U+202A to
//   U+202E, U+2066 to U+2069), which would reorder what follows it on the
//   line;
// - each byte that is no part of a well-formed UTF-8 character, among them
//   the bytes 0x80 to 0x9F on their own.
// Every other character, in UTF-8 as the operator names come, stays.
std::string Printable(std::string_view text);

// The Unicode bidirectional controls named above.
bool IsBidiControl(char32_t c);

}  // namespace tooltext
