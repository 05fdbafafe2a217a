#include <string>
#include <string_view>

#include "poslog/RecordWriter.h"

namespace ostrel {

// Only an upper-case "A" says the fix is valid; "V", a lower-case "a" and an
// empty field do not.
bool TRecordWriter::IsStatusValid(std::string_view status) {
  return !status.empty() && status.front() == 'A';
}

std::string TRecordWriter::MaskForConsole(std::string line) {
  for (char& c : line) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) c = '?';
  }
  return line;
}

}  // namespace ostrel
