#include "app/strings/address.h"

#include <gtest/gtest.h>

#include <utility>

namespace fernwick::app::strings {
namespace {

TEST(Address, GenericSyntaxOnly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"http://notes.fernwick.localhost:1212/", true},
      {"https://fernwick.dev/changelog#v2.1.0", true},
      {"http://[::1]:8080/a?b=c&d#e", true},
      {"http://user:pw@host/", true},
      {"mailto:ann@example.com", true},
      {"notes/a.html", true},
      {"a%20b", true},
      {"", false},
      {"http://a b/", false},
      {"http://host:port/", false},
      {"http://[::1/", false},
      {"http://host/a]b", false},
      {"a#b#c", false},
      {"a%2", false},
      {"a%zz", false},
      {"1http://x", false},
      {"http://host/\u00e9", false},
      {"http://host/a\"b", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(IsAddress(text), want) << text;
}

}  // namespace
}  // namespace fernwick::app::strings
