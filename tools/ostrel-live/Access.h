#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::live {

// Who may see the page. The server listens on the loopback address unless
// told otherwise, and every request must carry the token that the printed
// URL holds, in its query or in the cookie the page gets at its first load.
// A page of another site that a browser opens cannot know the token; one
// that makes its own name resolve to 127.0.0.1 (DNS rebinding) sends its own
// name as Host and is refused for that.
class Access {
 public:
  // listenHost: the address the server listens on, as given ("127.0.0.1",
  // "::1", "0.0.0.0", "192.168.1.20", "laptop.local").
  Access(std::string token, std::string listenHost, std::uint16_t port);

  const std::string& Token() const { return token_; }

  // The Host header names this server: the loopback names and addresses,
  // the listen address, or, listening on every address, any address
  // written as numbers (no name: a name is what rebinding needs). A port,
  // when given, must be the server's.
  bool HostAllowed(std::string_view host) const;

  // Compares in a time that does not depend on where the texts differ.
  bool TokenMatches(std::string_view candidate) const;

  // The cookie that carries the token after the first load.
  static constexpr std::string_view kCookieName = "ostrel_live";
  std::string SetCookieValue() const;
  // The token in a Cookie header, if it has one of ours.
  static std::optional<std::string_view> CookieToken(std::string_view cookieHeader);

 private:
  std::string token_;
  std::string listenHost_;
  std::uint16_t port_;
};

// "ADDRESS", "ADDRESS:PORT", "[IPV6]", "[IPV6]:PORT", ":PORT" or "PORT";
// nothing when it is none of these. The address defaults to 127.0.0.1 and
// the port to 0 (any free one).
struct ListenAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
};
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// The token: 128 bits from the system's random source, as 32 hex digits.
std::string MakeToken();

}  // namespace ostrel::live
