#pragma once

// MWconn's record as the tools that stand in for MWconn write it, by the
// program's own layout table (mwconn/RecordLayout.h): the names of the
// objects, the radio fields as one value, and the writing of single fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mwconn/RecordLayout.h"

namespace mwconnstandin {

namespace layout = ostrel::mwconnlayout;

// The names of MWconn's objects with an instance suffix.
std::string SemaphoreName(std::string_view suffix);
std::string MappingName(bool global, std::string_view suffix);

// The six radio fields of MWconn's record, as one value.
struct RadioFields {
  std::uint8_t networkType = 0;
  std::int16_t signalStrength = 0;
  std::string networkName;
  std::string plmn;
  std::string lac;
  std::string cid;

  bool operator==(const RadioFields&) const = default;
};

// Writes all six fields into `bytes`, a record of `size` bytes (at least
// layout::kRadioFieldsEnd). A text longer than its field is refused: it
// returns the error for the user and writes nothing.
std::optional<std::string> WriteRadioFields(std::uint8_t* bytes, std::size_t size,
                                            const RadioFields& fields);

// Single fields, at `bytes` = the record's start + the field's offset.
void WriteInt16(std::uint8_t* bytes, std::int16_t value);
std::int16_t ReadInt16(const std::uint8_t* bytes);
// The error for the user when `text` does not fit the field.
std::optional<std::string> TextTooLong(const layout::Field& field, std::string_view text);
// A text of full width has no NUL after it, as in MWconn's record.
void WriteText(std::uint8_t* bytes, const layout::Field& field, std::string_view text);

}  // namespace mwconnstandin
