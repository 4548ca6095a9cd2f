#include "lib/http/url.h"

#include <gtest/gtest.h>

namespace http {
namespace {

struct ParseCase {
  std::string in;
  std::string scheme, opaque, user, password, host, path, raw_path, query, fragment;
  std::string out;  // String(); "" means the same as in
};

TEST(URLTest, ParseTable) {
  const ParseCase cases[] = {
      {"http://www.Example.com/", "http", "", "", "", "www.Example.com", "/", "", "", ""},
      {"http://user:pa%20ss@host:8080/a%20b?q=1#frag", "http", "", "user", "pa ss", "host:8080", "/a b", "",
       "q=1", "frag"},
      {"mailto:someone@example.com", "mailto", "someone@example.com", "", "", "", "", "", "", ""},
      {"HTTP://h/%2Fa%2fb/c", "http", "", "", "", "h", "//a/b/c", "/%2Fa%2fb/c", "", "", "http://h/%2Fa%2fb/c"},
      {"http://[::1]:1212/x?", "http", "", "", "", "[::1]:1212", "/x", "", "", "", "http://[::1]:1212/x?"},
      {"/_/api/notes.html?a=1&a=2", "", "", "", "", "", "/_/api/notes.html", "", "a=1&a=2", ""},
      {"//host/p", "", "", "", "", "host", "/p", "", "", ""},
      {"a/b#x%20y", "", "", "", "", "", "a/b", "", "", "x y"},
      {"http://h/a%2Bb", "http", "", "", "", "h", "/a+b", "/a%2Bb", "", ""},
      {"http://[fe80::1%25en0]:8080/", "http", "", "", "", "[fe80::1%en0]:8080", "/", "", "", "",
       "http://[fe80::1%25en0]:8080/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto u = Parse(c.in);
    ASSERT_TRUE(u.has_value()) << u.error().message();
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->opaque, c.opaque);
    EXPECT_EQ(u->username, c.user);
    EXPECT_EQ(u->password, c.password);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->raw_path, c.raw_path);
    EXPECT_EQ(u->raw_query, c.query);
    EXPECT_EQ(u->fragment, c.fragment);
    EXPECT_EQ(u->String(), c.out.empty() ? c.in : c.out);
  }
}

TEST(URLTest, ParseErrors) {
  const char* bad[] = {
      "http://h/%zz",         // bad escape
      "http://h/%4",          // short escape
      ":foo",                 // missing scheme
      "http://[::1/",         // missing bracket
      "http://h:8x/",         // bad port
      "a:b/c:d\x01",          // control byte
      "http://a b.com/",      // space in host
      "http://h%41/",         // ASCII escaped in host
  };
  for (const char* s : bad) {
    auto u = Parse(s);
    EXPECT_FALSE(u.has_value()) << s;
    if (!u) {
      EXPECT_TRUE(u.error().Is(base::kInvalid));
    }
  }
  EXPECT_FALSE(ParseRequestURI("relative/path").has_value());
  EXPECT_FALSE(ParseRequestURI("").has_value());
  EXPECT_TRUE(ParseRequestURI("*").has_value());
  // A relative reference with a colon in its first segment is not a path.
  EXPECT_FALSE(Parse("1a:b/c").has_value());
}

TEST(URLTest, HostnameAndPort) {
  struct {
    std::string in, hostname, port;
  } cases[] = {
      {"http://Example.COM:80/", "Example.COM", "80"},
      {"http://[::1]:1212/", "::1", "1212"},
      {"http://[::1]/", "::1", ""},
      {"http://h/", "h", ""},
  };
  for (const auto& c : cases) {
    auto u = Parse(c.in);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->Hostname(), c.hostname) << c.in;
    EXPECT_EQ(u->Port(), c.port) << c.in;
  }
}

TEST(URLTest, EscapeFunctions) {
  EXPECT_EQ(PathEscape("a b/c?d"), "a%20b%2Fc%3Fd");
  EXPECT_EQ(QueryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(*QueryUnescape("a+b%26"), "a b&");
  EXPECT_EQ(*PathUnescape("a+b%2F"), "a+b/");
  EXPECT_FALSE(PathUnescape("%g1").has_value());
  EXPECT_FALSE(QueryUnescape("abc%").has_value());
}

TEST(URLTest, QueryValues) {
  auto v = ParseQuery("a=1&b=x+y&a=2&empty=&flag");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->All("a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(v->Get("b"), "x y");
  EXPECT_TRUE(v->Has("empty"));
  EXPECT_TRUE(v->Has("flag"));
  EXPECT_FALSE(v->Has("c"));
  EXPECT_EQ(v->Encode(), "a=1&a=2&b=x+y&empty=&flag=");

  auto bad = ParseQuery("a=1;b=2&c=%zz&d=4");
  EXPECT_FALSE(bad.has_value());
  Values loose = ParseQueryLoose("a=1;b=2&c=%zz&d=4");
  EXPECT_FALSE(loose.Has("a"));
  EXPECT_EQ(loose.Get("d"), "4");
}

TEST(URLTest, SplitHostPort) {
  EXPECT_EQ(SplitHostPort("127.0.0.1:1212")->second, "1212");
  EXPECT_EQ(SplitHostPort("[::1]:80")->first, "::1");
  EXPECT_FALSE(SplitHostPort("localhost").has_value());
  EXPECT_FALSE(SplitHostPort("[::1]").has_value());
  EXPECT_FALSE(SplitHostPort("::1:80").has_value());
  EXPECT_EQ(JoinHostPort("::1", "80"), "[::1]:80");
}

}  // namespace
}  // namespace http
