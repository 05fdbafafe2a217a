#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mwconnsim {

// What one command line did.
struct SimReply {
  enum class Kind { Changed, Shown, Ignored, Quit, Error };
  Kind kind;
  std::string text;  // the confirmation or the error, one line
};

// The simulated record: the bytes of MWconn's shared record, changed by
// command lines such as "signal -87" or "raw 152 a9ff".
class SimRecord {
 public:
  // `bytes` may be null (no record was created): every field command then
  // fails.
  SimRecord(std::uint8_t* bytes, std::size_t size) : Bytes_(bytes), Size_(size) {}

  SimReply Execute(std::string_view commandLine);

 private:
  std::uint8_t* Bytes_;
  std::size_t Size_;
};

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

// The bytes of the record that hold the six fields: the first and one past the
// last offset. A reader copies this range in one piece.
inline constexpr std::size_t kRadioFieldsBegin = 148;
inline constexpr std::size_t kRadioFieldsEnd = 203;

// Writes all six fields into `bytes`, a record of `size` bytes (at least
// kRadioFieldsEnd). A text longer than its field is refused: it returns the
// error for the user and writes nothing.
std::optional<std::string> WriteRadioFields(std::uint8_t* bytes, std::size_t size,
                                            const RadioFields& fields);

// One line per command, for --help and the "help" command.
std::string_view CommandSummary();

}  // namespace mwconnsim
