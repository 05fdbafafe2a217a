#pragma once

#include <nettle/sha2.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::map {

// SHA-256 fed in pieces, through Nettle. The state is a plain value: a copy
// can be finished on its own, which gives the hash of every prefix of an
// input in one pass, how a database import tells a log that grew from one
// imported before.
class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The hash of everything fed so far, as 64 lower-case hex digits; the
  // object stays as it was and can be fed on.
  std::string HexDigest() const;
  std::uint64_t Length() const { return length_; }

 private:
  sha256_ctx state_{};
  std::uint64_t length_ = 0;
};

}  // namespace ostrel::map
