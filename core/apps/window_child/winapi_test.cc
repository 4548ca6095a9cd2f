#include "core/apps/window_child/winapi.h"

#include <gtest/gtest.h>

namespace fernwick::winapi {
namespace {

TEST(NormalizedOrigin, OfAddresses) {
  struct Case {
    std::string address, origin;
  };
  std::vector<Case> cases = {
      {"HTTPS://Example.COM:443/path", "https://example.com"},
      {"ws://host:8080/socket", "ws://host:8080"},
      {"http://host:443/", "http://host:443"},  // 443 is the default of https and wss only
      {"wss://host:443", "wss://host"},
      {"http://host:80", "http://host"},
      {"http://host:080", "http://host:080"},  // compared as text
      {"https://example.com./a", "https://example.com"},
      {"http://[::1]:80/", "http://[::1]"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"ftp://example.com/", ""},
      {"mailto:someone@example.com", ""},
      {"https://user@example.com/", ""},
      {"https://user:pw@example.com/", ""},
      {"http:///path", ""},
      {"", ""},
      {"http://a b/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizedOriginString(c.address), c.origin) << c.address;
}

}  // namespace
}  // namespace fernwick::winapi
