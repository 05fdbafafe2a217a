#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "nmea/GPSdataU.h"

namespace ostrel {

// Splits a line into its comma-separated fields and returns the checksum text.
//
// Only the part after the last comma is searched for "*": the text before it
// becomes the last field and the text after it the checksum. A line without
// "*" therefore loses the text after its last comma, and a line with neither
// "," nor "*" yields no fields at all; receivers that omit the checksum lose
// their last field here, and the records show it empty. Fields are not
// trimmed; empty fields keep their positions. The views point into text.
std::string_view SplitSentence(std::string_view text, std::vector<std::string_view>& fields);

// Field k of a sentence, or an empty text when the sentence ends before it.
class TFieldReader {
 public:
  explicit TFieldReader(TFields fields) : Fields_(fields) {}
  std::string_view operator[](std::size_t k) const {
    return k < Fields_.size() ? Fields_[k] : std::string_view();
  }

 private:
  TFields Fields_;
};

}  // namespace ostrel
