#pragma once

// MWconn's shared record and named objects as they are laid out, written down
// once: the program reads the record by this table, and the tools that stand
// in for MWconn (mwconn-sim, mwconn-mm) write it by the same one. Offsets in
// bytes from the start of the record, numbers little-endian, texts of fixed
// width without a NUL when they fill their field.

#include <array>
#include <cstddef>
#include <string_view>

namespace ostrel::mwconnlayout {

// The record as MWconn creates it; a smaller one is not MWconn's.
inline constexpr std::size_t kRecordSize = 984;

enum class FieldKind { Byte, Int16, Text };

struct Field {
  std::string_view label;  // MWconn's own name of the field
  std::size_t offset;
  std::size_t width;
  FieldKind kind;

  constexpr std::size_t End() const { return offset + width; }
};

inline constexpr Field kNetworkType{"NetworkType", 148, 1, FieldKind::Byte};
inline constexpr Field kSignalStrength{"SignalStrength", 152, 2, FieldKind::Int16};
inline constexpr Field kNetworkName{"NetworkName", 154, 32, FieldKind::Text};
inline constexpr Field kPLMN{"PLMN", 186, 7, FieldKind::Text};
inline constexpr Field kLAC{"LAC", 193, 5, FieldKind::Text};
inline constexpr Field kCID{"CID", 198, 5, FieldKind::Text};

// The radio fields in the order of the record.
inline constexpr std::array<Field, 6> kRadioFields{
    kNetworkType, kSignalStrength, kNetworkName, kPLMN, kLAC, kCID};

// The bytes that hold the radio fields, first and one past the last: a reader
// copies this range in one piece.
inline constexpr std::size_t kRadioFieldsBegin = kRadioFields.front().offset;
inline constexpr std::size_t kRadioFieldsEnd = kRadioFields.back().End();

static_assert(kRadioFieldsEnd <= kRecordSize);

// MWconn holds this semaphore while it runs.
inline constexpr std::string_view kSemaphoreName = "MWconn_Aktivsignal";
// The record's names: MWconn makes one of them, readers try them in this
// order. Every name carries the instance suffix, appended without separator.
inline constexpr std::string_view kGlobalMappingName = "Global\\MWCONN_IO";
inline constexpr std::string_view kMappingName = "MWCONN_IO";
inline constexpr std::array<std::string_view, 2> kMappingNames{kGlobalMappingName, kMappingName};

}  // namespace ostrel::mwconnlayout
