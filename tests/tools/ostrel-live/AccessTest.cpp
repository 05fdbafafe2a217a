// Who the server answers: Host names, the token, the cookie, and the
// --listen text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Access.h"

namespace ostrel::live {
namespace {

TEST(Access, HostHeaderMustNameThisServer) {
  struct Case {
    const char* listen;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1:8080", true},
      {"127.0.0.1", "localhost:8080", true},
      {"127.0.0.1", "LOCALHOST", true},
      {"127.0.0.1", "[::1]:8080", true},
      {"127.0.0.1", "127.0.0.1:8081", false},     // another port
      {"127.0.0.1", "evil.example:8080", false},  // DNS rebinding
      {"127.0.0.1", "localhost.evil.example", false},
      {"127.0.0.1", "192.168.1.20:8080", false},
      {"127.0.0.1", "", false},
      {"127.0.0.1", "[::1", false},
      {"192.168.1.20", "192.168.1.20:8080", true},
      {"192.168.1.20", "192.168.1.21:8080", false},
      {"laptop.local", "laptop.local:8080", true},
      {"0.0.0.0", "10.0.0.7:8080", true},  // any address as numbers
      {"0.0.0.0", "[fe80::1]:8080", true},
      {"0.0.0.0", "0.0.0.0:8080", true},
      {"0.0.0.0", "car.example:8080", false},  // never a name
      {"0.0.0.0", "10.0.0.300:8080", false},
  };
  for (const Case& c : cases) {
    const Access access("0123456789abcdef0123456789abcdef", c.listen, 8080);
    EXPECT_EQ(access.HostAllowed(c.host), c.allowed) << c.listen << " / " << c.host;
  }
}

TEST(Access, TokenAndCookie) {
  const Access access("0123456789abcdef0123456789abcdef", "127.0.0.1", 1);
  EXPECT_TRUE(access.TokenMatches("0123456789abcdef0123456789abcdef"));
  for (const char* wrong : {"", "0123456789abcdef0123456789abcdee",
                            "0123456789abcdef0123456789abcdef0", "0123456789abcdef"}) {
    EXPECT_FALSE(access.TokenMatches(wrong)) << wrong;
  }
  EXPECT_EQ(Access::CookieToken("a=1; ostrel_live=abc; b=2"), "abc");
  EXPECT_EQ(Access::CookieToken("ostrel_live=abc"), "abc");
  EXPECT_FALSE(Access::CookieToken("xostrel_live=abc; other=1"));
  EXPECT_NE(access.SetCookieValue().find("HttpOnly"), std::string::npos);
  EXPECT_NE(access.SetCookieValue().find("SameSite=Strict"), std::string::npos);
}

TEST(Access, TokensAre128RandomBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = MakeToken();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Access, ListenAddresses) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  };
  const Case cases[] = {
      {"8080", "127.0.0.1", 8080},
      {":8080", "127.0.0.1", 8080},
      {"0.0.0.0", "0.0.0.0", 0},
      {"0.0.0.0:9000", "0.0.0.0", 9000},
      {"[::1]:9000", "::1", 9000},
      {"[::]", "::", 0},
      {"laptop.local:1", "laptop.local", 1},
      {"", nullptr, 0},
      {"1.2.3.4:70000", nullptr, 0},
      {"1.2.3.4:x", nullptr, 0},
      {"[::1", nullptr, 0},
      {"::1", nullptr, 0},
      {":", nullptr, 0},
  };
  for (const Case& c : cases) {
    const auto address = ParseListenAddress(c.text);
    if (!c.host) {
      EXPECT_FALSE(address) << c.text;
      continue;
    }
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace ostrel::live
