#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The output log's format, in one place: the program writes its lines with
// these functions and ostrel-map reads them back with the same ones. Pure
// text functions, no state, no system header, so that a tool can link them
// without the rest of the program.
//
//   Ostrel(GPS only)                                                header, -gpsonly
//   Ostrel(UMTS: Corpus Net)                                        header, type ": " name
//   {23.03.94;12:35:19;4807.038N;01131.000E}                        4 columns, -gpsonly
//   {23.03.94;12:35:19;4807.038N;01131.000E;-85}                    5 columns
//   {23.03.94;12:35:19;4807.038N;01131.000E;-85;26201;4711;12345}   8 columns, -network
//    DATE     TIME     LATITUDE  LONGITUDE  SIGNAL PLMN LAC CID
//
// Every line ends in CR LF.
namespace ostrel::logformat {

inline constexpr char kRecordOpen = '{';
inline constexpr char kRecordClose = '}';
inline constexpr char kSeparator = ';';
inline constexpr std::string_view kLineEnd = "\r\n";

// The column counts of the three layouts.
inline constexpr std::size_t kGPSOnlyColumns = 4;
inline constexpr std::size_t kSignalColumns = 5;
inline constexpr std::size_t kNetworkColumns = 8;
inline constexpr std::size_t kMaxColumns = kNetworkColumns;

constexpr bool IsLayoutColumnCount(std::size_t count) {
  return count == kGPSOnlyColumns || count == kSignalColumns || count == kNetworkColumns;
}

// The column of each field, counted from 0.
enum TColumn : std::size_t {
  DateColumn,
  TimeColumn,
  LatitudeColumn,
  LongitudeColumn,
  SignalColumn,
  PLMNColumn,
  LACColumn,
  CIDColumn
};

// The date and time a record shows when the receiver's RMC sentence had none
// (one cut short before its checksum, or a receiver that has no date yet):
// the separators alone.
inline constexpr std::string_view kNoDate = "..";
inline constexpr std::string_view kNoTime = "::";

// 230394 -> 23.03.94. The 1-based two-character pieces at positions 1, 3 and
// 5: a text shorter than six characters gives shortened (or empty) pieces,
// never an error, so that a receiver that sends a truncated field still gets
// its record, with the gaps visible.
std::string RecordDate(std::string_view nmeaDate);
// 123519.00 -> 12:35:19 (the fraction falls beyond position 6 and is dropped)
std::string RecordTime(std::string_view nmeaTime);

// The line with every control character (codes 0 to 31 and 127) replaced
// by "?". A record holds texts from the receiver and from MWconn as they
// come; a line break among them would otherwise split one record into two
// lines, the second of them anything at all.
std::string MaskControlCharacters(std::string line);

// One field's text as a record shows it: control characters as above, and
// the record's own separator ";" and braces "{" "}" as "?" too, so that a
// field can never pass for more columns or a record of its own.
std::string MaskField(std::string text);

// The record line of 4, 5 or 8 fields (a layout's count; the caller picks
// it), each masked on its own, so that only the record's own separators and
// braces stand between the fields. No line end.
std::string RecordLine(std::span<const std::string_view> fields);

// The fields between the braces of a record line as they stand, however many;
// nothing for a line that is not braced.
std::optional<std::string_view> RecordInside(std::string_view line);
std::vector<std::string_view> SplitFields(std::string_view inside);

// The header line of a new log. Without MWconn: "Ostrel(GPS only)". With it:
// "Ostrel(TYPE: NAME)", MWconn's network type name and network name, the
// name's control characters masked (it may hold any byte, and a line break
// in it must not make a line of its own ahead of the records).
std::string GPSOnlyHeaderLine();
std::string NetworkHeaderLine(std::string_view typeName, std::string_view networkName);

// What a header line says; nothing for a line that is not one.
struct THeader {
  bool GPSOnly = false;
  // Without ": " the whole inside is the type and the name is empty.
  std::string_view TypeName;
  std::string_view NetworkName;
};
std::optional<THeader> ParseHeaderLine(std::string_view line);

}  // namespace ostrel::logformat
