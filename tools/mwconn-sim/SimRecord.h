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

// One line per command, for --help and the "help" command.
std::string_view CommandSummary();

}  // namespace mwconnsim
