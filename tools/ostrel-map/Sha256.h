#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::map {

// SHA-256 (FIPS 180-4), fed in pieces. A copy of the state can be finished
// on its own, which gives the hash of every prefix of an input in one pass:
// how a database import tells a log that grew from one imported before.
class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The hash of everything fed so far, as 64 lower-case hex digits; the
  // object stays as it was and can be fed on.
  std::string HexDigest() const;
  std::uint64_t Length() const { return length_; }

 private:
  void Block(const unsigned char* block);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace ostrel::map
