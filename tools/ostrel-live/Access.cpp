/*
 * Parses the server's listen address, makes its secret token, and checks a request's Host header
 * and token text against both. HostAllowed and TokenMatches do not call each other, so a caller
 * has to ask both. CookieToken only extracts a candidate from the Cookie header; TokenMatches
 * still has to judge it. An Access changes nothing after construction, and the host parsing
 * helpers are shared by the header check and the listen address.
 */
#include "Access.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "SystemRandom.h"

namespace ostrel::live {
namespace {

// Folds ASCII letters only, whatever the locale, as host names compare without regard to case.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// The end check refuses trailing text: "80a" parses as 80 but stops before the "a". 0 is accepted.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// "name", "name:port", "[v6]", "[v6]:port": the host (brackets kept off) and
// the port text (empty without one).
std::optional<std::pair<std::string_view, std::string_view>> SplitHostPort(std::string_view text) {
  // "[::1]:80" gives "::1" and "80". After the bracket only a colon or nothing may follow.
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    return std::pair{text.substr(1, close - 1), rest.empty() ? rest : rest.substr(1)};
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::pair{text, std::string_view{}};
  // A second colon means an IPv6 address without brackets, where address and port cannot be told
  // apart.
  if (text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

bool IsIpv4Literal(std::string_view text) {
  int parts = 0;
  std::size_t at = 0;
  // "<=" lets a trailing dot yield one more, empty part, so "1.2.3." is refused instead of ending
  // early.
  while (at <= text.size()) {
    const std::size_t dot = std::min(text.find('.', at), text.size());
    const std::string_view part = text.substr(at, dot - at);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || part.size() > 3 || error != std::errc{} ||
        end != part.data() + part.size() || value > 255) {
      return false;
    }
    ++parts;
    at = dot + 1;
  }
  return parts == 4;
}

// Takes lower-case digits only, so the caller passes the text through Lower first. The colon is
// what sets it apart from a name such as "cafe".
bool IsIpv6Literal(std::string_view text) {
  return !text.empty() && text.find(':') != std::string_view::npos &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
         });
}

bool IsWildcard(std::string_view host) {
  return host == "0.0.0.0" || host == "::";
}

}  // namespace

// The port has to be the one really bound: if 0 (any free one) were passed on, a Host header with
// the real port would be refused.
Access::Access(std::string token, std::string listenHost, std::uint16_t port)
    : token_(std::move(token)), listenHost_(Lower(listenHost)), port_(port) {}

bool Access::HostAllowed(std::string_view header) const {
  const auto split = SplitHostPort(header);
  if (!split) return false;
  const std::string host = Lower(split->first);
  if (!split->second.empty()) {
    const auto port = ParsePort(split->second);
    if (!port || *port != port_) return false;
  }
  // Loopback names pass whatever address the server listens on.
  if (host == "127.0.0.1" || host == "localhost" || host == "::1") return true;
  if (!listenHost_.empty() && host == listenHost_ && !IsWildcard(host)) return true;
  return IsWildcard(listenHost_) && (IsIpv4Literal(host) || IsIpv6Literal(host));
}

bool Access::TokenMatches(std::string_view candidate) const {
  // Every byte of the longer text is looked at, whatever differs first.
  const std::size_t length = std::max(candidate.size(), token_.size());
  // Unequal lengths count as a difference from the start, because the shorter text is padded with
  // zeros below and could otherwise equal one ending in zero bytes.
  unsigned difference = candidate.size() == token_.size() ? 0u : 1u;
  for (std::size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(i < candidate.size() ? candidate[i] : 0);
    const auto b = static_cast<unsigned char>(i < token_.size() ? token_[i] : 0);
    // OR keeps each differing bit once set, so a later match cannot clear it.
    difference |= a ^ b;
  }
  // An empty token matches nothing, not even an empty candidate.
  return difference == 0 && !token_.empty();
}

std::string Access::SetCookieValue() const {
  // Sent back only to this server's pages, never readable by a script, and
  // never along with a request that another site starts.
  return std::string(kCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

// The result points into the header's text, which must outlive it. The first cookie of that name
// wins.
std::optional<std::string_view> Access::CookieToken(std::string_view header) {
  while (!header.empty()) {
    const std::size_t end = std::min(header.find(';'), header.size());
    std::string_view pair = header.substr(0, end);
    // The last pair has no semicolon, so end + 1 would pass the end of the header; the minimum
    // empties it and ends the loop.
    header.remove_prefix(std::min(end + 1, header.size()));
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == kCookieName) {
      return pair.substr(equals + 1);
    }
  }
  return std::nullopt;
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  ListenAddress address;
  if (text.empty()) return std::nullopt;
  // A port alone.
  if (const auto port = ParsePort(text.starts_with(':') ? text.substr(1) : text)) {
    address.port = *port;
    return address;
  }
  const auto split = SplitHostPort(text);
  if (!split || split->first.empty()) return std::nullopt;
  address.host = std::string(split->first);
  if (!split->second.empty()) {
    const auto port = ParsePort(split->second);
    if (!port) return std::nullopt;
    address.port = *port;
  }
  return address;
}

std::string MakeToken() {
  std::array<unsigned char, 16> bytes{};
  FillRandom(bytes.data(), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: 0xAF becomes "af". Hex digits need no escaping in a URL or a cookie.
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

}  // namespace ostrel::live
