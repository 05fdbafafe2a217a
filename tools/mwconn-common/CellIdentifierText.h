#pragma once

// How a cell's area code or identity is written into MWconn's five-character
// LAC and CID fields, and read back: mwconn-mm writes with IdentifierText,
// ostrel-map reads the logs with ParseIdentifierText. One definition, so
// that every form the writer makes is a form the reader takes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mwconnstandin {

// An identifier in a field of five characters, never a cut number:
// - up to 99999: decimal, e.g. "4711";
// - up to 768369471 (every 16-, 24- or 28-bit identifier: UMTS and LTE cells,
//   5G tracking areas): a letter and four base-62 digits, the letter's index
//   in A-Z a-z times 62^4 plus the digits 0-9 A-Z a-z read in base 62, e.g.
//   "A0Q0u" for 100000. A letter first keeps it apart from every decimal;
// - above (only 5G cells reach it): "~" and the four base-62 digits of the
//   value modulo 62^4. No form of five characters can tell all 36-bit
//   identifiers apart (even 91 printable characters give fewer than 2^33
//   texts); the cells of one site always differ, and the mark keeps the text
//   apart from every exact form.
std::string IdentifierText(std::uint64_t value);

// A field's identifier as read back. `cut` is set for the marked form: then
// `value` is only the identifier modulo 62^4, not the identifier.
struct ReadIdentifier {
  std::uint64_t value = 0;
  bool cut = false;
  bool operator==(const ReadIdentifier&) const = default;
};

// Every form above, and decimals of one to five digits with leading zeros
// (as other programs fill the field: "07"); none for any other text.
std::optional<ReadIdentifier> ParseIdentifierText(std::string_view text);

}  // namespace mwconnstandin
