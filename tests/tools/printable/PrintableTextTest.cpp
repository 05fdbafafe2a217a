// What a tool prints of a text from outside: nothing that a terminal would
// act on, everything else as it came.
#include "PrintableText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tooltext {
namespace {

using namespace std::string_literals;

TEST(Printable, ShowsControlsAsQuestionMarksAndKeepsTheRest) {
  const struct {
    const char* what;
    std::string text, shown;
  } cases[] = {
      {"plain", "Telekom.de 26201", "Telekom.de 26201"},
      {"empty", "", ""},
      {"C0 controls", "a\x1b[31mb\x07\r\n\tc"s + '\0' + "d", "a?[31mb????c?d"},
      {"every C0 byte and DEL", std::string("\x01\x02\x1f\x7f", 4), "????"},
      {"C1 controls in UTF-8 (CSI, NEL)", "x\xc2\x9b[31my\xc2\x85z", "x?[31my?z"},
      {"C1 bytes on their own", "x\x9b[31m\x80\x9fy", "x?[31m??y"},
      {"right-to-left override", "Net\xe2\x80\xaegro", "Net?gro"},
      {"every bidirectional control",
       "\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad"
       "\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "????????????"},
      {"their neighbours stay", "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      {"UTF-8 names, continuation bytes 0x80 to 0x9F inside",
       "Se\xc3\xb1or M\xc3\x9cNCHEN \xc3\x89\xe4\xb8\xad\xf0\x9f\x93\xb6",
       "Se\xc3\xb1or M\xc3\x9cNCHEN \xc3\x89\xe4\xb8\xad\xf0\x9f\x93\xb6"},
      {"Latin-1, not UTF-8", "Caf\xe9!", "Caf?!"},
      {"cut sequence at the end", "ab\xe2\x80", "ab??"},
      {"cut sequence before ASCII", "\xe2\x80z", "??z"},
      {"overlong ESC and overlong RLO", "\xc0\x9b|\xf0\x82\x80\xae", "??|????"},
      {"surrogate, beyond U+10FFFF", "\xed\xa0\x80|\xf4\x90\x80\x80", "???|????"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Printable(c.text), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace tooltext
