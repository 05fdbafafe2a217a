#include "MWconnRecord.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mwconnstandin {

std::string SemaphoreName(std::string_view suffix) {
  return std::string(layout::kSemaphoreName) + std::string(suffix);
}

std::string MappingName(bool global, std::string_view suffix) {
  return std::string(global ? layout::kGlobalMappingName : layout::kMappingName) +
         std::string(suffix);
}

void WriteInt16(std::uint8_t* bytes, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  bytes[0] = static_cast<std::uint8_t>(bits & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(bits >> 8);
}

std::int16_t ReadInt16(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

std::optional<std::string> TextTooLong(const layout::Field& field, std::string_view text) {
  if (text.size() <= field.width) return std::nullopt;
  return std::string(field.label) + " takes at most " + std::to_string(field.width) + " characters";
}

void WriteText(std::uint8_t* bytes, const layout::Field& field, std::string_view text) {
  std::memset(bytes, 0, field.width);
  // An empty text may have no storage at all: nothing to copy then.
  std::copy(text.begin(), text.end(), bytes);
}

std::optional<std::string> WriteRadioFields(std::uint8_t* bytes, std::size_t size,
                                            const RadioFields& fields) {
  if (size < layout::kRadioFieldsEnd) return "the record is too small for the radio fields";
  const std::pair<const layout::Field*, const std::string*> texts[] = {
      {&layout::kNetworkName, &fields.networkName},
      {&layout::kPLMN, &fields.plmn},
      {&layout::kLAC, &fields.lac},
      {&layout::kCID, &fields.cid}};
  for (const auto& [field, text] : texts) {
    if (auto error = TextTooLong(*field, *text)) return error;
  }
  bytes[layout::kNetworkType.offset] = fields.networkType;
  WriteInt16(bytes + layout::kSignalStrength.offset, fields.signalStrength);
  for (const auto& [field, text] : texts) WriteText(bytes + field->offset, *field, *text);
  return std::nullopt;
}

}  // namespace mwconnstandin
