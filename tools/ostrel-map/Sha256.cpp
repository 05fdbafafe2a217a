#include "Sha256.h"

#include <array>

namespace ostrel::map {

Sha256::Sha256() {
  sha256_init(&state_);
}

void Sha256::Update(std::string_view bytes) {
  sha256_update(&state_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  length_ += bytes.size();
}

std::string Sha256::HexDigest() const {
  // Nettle's digest resets the state it finishes: finish a copy.
  sha256_ctx finished = state_;
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&finished, digest.size(), digest.data());
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (const std::uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

}  // namespace ostrel::map
