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
      // A path is its own spelling unless it holds an escape or a byte to escape.
      {"/a-b_c.d~e/f;g,h=i&j$k+l:m@n", "", "", "", "", "", "/a-b_c.d~e/f;g,h=i&j$k+l:m@n", "", "", ""},
      {"/a!b", "", "", "", "", "", "/a!b", "/a!b", "", ""},
      {"/a%21b", "", "", "", "", "", "/a!b", "", "", "", "/a%21b"},
      {"/a%41", "", "", "", "", "", "/aA", "/a%41", "", ""},
      {"/caf\xc3\xa9", "", "", "", "", "", "/caf\xc3\xa9", "/caf\xc3\xa9", "", "", "/caf%C3%A9"},
      {"/x*", "", "", "", "", "", "/x*", "/x*", "", ""},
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
      {"http://a:b:80/", "a:b", "80"},  // several colons: the digits after the last
      {"http://h:/", "h", ""},
      {"http://[a]:/", "a", ""},
  };
  for (const auto& c : cases) {
    auto u = Parse(c.in);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->Hostname(), c.hostname) << c.in;
    EXPECT_EQ(u->Port(), c.port) << c.in;
  }
  // Hosts set by hand, with Go's answers.
  struct {
    std::string host, hostname, port;
  } hosts[] = {
      {"::1", ":", "1"}, {"h:x", "h:x", ""}, {"[::1]x", "[::1]x", ""}, {"[", "[", ""}, {"[]", "", ""}, {"", "", ""},
  };
  for (const auto& c : hosts) {
    URL u;
    u.host = c.host;
    EXPECT_EQ(u.Hostname(), c.hostname) << c.host;
    EXPECT_EQ(u.Port(), c.port) << c.host;
  }
}

// Go 1.19's error texts, byte for byte after "http: ".
TEST(URLTest, ParseErrorTexts) {
  struct {
    std::string in, want;
  } cases[] = {
      {"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
      {"http://h/%4", R"(parse "http://h/%4": invalid URL escape "%4")"},
      {"http://h/%", R"(parse "http://h/%": invalid URL escape "%")"},
      {"http://h/%\xff\xfe", R"(parse "http://h/%\xff\xfe": invalid URL escape "%\xff\xfe")"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://h:8x/", R"(parse "http://h:8x/": invalid port ":8x" after host)"},
      {"http://h:\u00e9/", R"(parse "http://h:é/": invalid port ":é" after host)"},
      {"http://h:\u0378/", R"(parse "http://h:\u0378/": invalid port ":\u0378" after host)"},
      {"a:b/c:d\x01", R"(parse "a:b/c:d\x01": net/url: invalid control character in URL)"},
      {"http://a b.com/", R"(parse "http://a b.com/": invalid character " " in host name)"},
      {"http://h{/", R"(parse "http://h{/": invalid character "{" in host name)"},
      {"http://h%41/", R"(parse "http://h%41/": invalid URL escape "%41")"},
      {"http://us\"er@h/", R"(parse "http://us\"er@h/": net/url: invalid userinfo)"},
      {"1a:b/c", R"(parse "1a:b/c": first path segment in URL cannot contain colon)"},
      // A fault before "#" names the text before it; one in the fragment
      // names the whole text.
      {"http://h/%zz#frag", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
      {"%zz#\x01", R"(parse "%zz": invalid URL escape "%zz")"},
      {"http://h/#%zz", R"(parse "http://h/#%zz": invalid URL escape "%zz")"},
      {"http://h/#a\u0378%g", R"(parse "http://h/#a\u0378%g": invalid URL escape "%g")"},
  };
  for (const auto& c : cases) {
    auto u = Parse(c.in);
    ASSERT_FALSE(u.has_value()) << c.in;
    EXPECT_EQ(u.error().message(), "http: " + c.want);
    EXPECT_TRUE(u.error().Is(base::kInvalid));
  }
  EXPECT_EQ(ParseRequestURI("").error().message(), R"(http: parse "": empty url)");
  EXPECT_EQ(ParseRequestURI("a#b").error().message(), R"(http: parse "a#b": invalid URI for request)");
  EXPECT_EQ(PathUnescape("a%2").error().message(), R"(http: invalid URL escape "%2")");
  EXPECT_EQ(QueryUnescape("%\xff").error().message(), R"(http: invalid URL escape "%\xff")");
  EXPECT_EQ(ParseQuery("a=1;b=2&c=%zz").error().message(), "http: invalid semicolon separator in query");
  EXPECT_EQ(ParseQuery("c=%zz").error().message(), R"(http: invalid URL escape "%zz")");
  EXPECT_EQ(ParseQuery("c=%zz&a;b").error().message(), "http: invalid semicolon separator in query");
  EXPECT_EQ(ParseQuery("c=%zz&d=%g").error().message(), R"(http: invalid URL escape "%zz")");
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
  EXPECT_EQ(JoinHostPort("::1", "80"), "[::1]:80");
  EXPECT_EQ(JoinHostPort("h", "80"), "h:80");
  struct {
    std::string in, host, port, err;  // err: Go's text, "" when it splits
  } cases[] = {
      {"h:80", "h", "80", ""},
      {":", "", "", ""},
      {"[]:", "", "", ""},
      {"[fe80::1%en0]:8080", "fe80::1%en0", "8080", ""},
      {"", "", "", "missing port in address"},
      {"localhost", "", "", "address localhost: missing port in address"},
      {"[::1]", "", "", "address [::1]: missing port in address"},
      {"::1:80", "", "", "address ::1:80: too many colons in address"},
      {"[::1]:80:", "", "", "address [::1]:80:: too many colons in address"},
      {"[::1]x:80", "", "", "address [::1]x:80: missing port in address"},
      {"[a]b]:80", "", "", "address [a]b]:80: missing port in address"},
      {"[a:80", "", "", "address [a:80: missing ']' in address"},
      // Stray brackets, in the host or the port.
      {"Z:[", "", "", "address Z:[: unexpected '[' in address"},
      {"Z:]", "", "", "address Z:]: unexpected ']' in address"},
      {"a]:80", "", "", "address a]:80: unexpected ']' in address"},
      {"a[b:80", "", "", "address a[b:80: unexpected '[' in address"},
      {"[::1]:8[0", "", "", "address [::1]:8[0: unexpected '[' in address"},
      {"[::1]:8]0", "", "", "address [::1]:8]0: unexpected ']' in address"},
      {"[[::1]:80", "", "", "address [[::1]:80: unexpected '[' in address"},
  };
  for (const auto& c : cases) {
    auto hp = SplitHostPort(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(hp.has_value()) << c.in << ": " << hp.error().message();
      EXPECT_EQ(hp->first, c.host) << c.in;
      EXPECT_EQ(hp->second, c.port) << c.in;
    } else {
      ASSERT_FALSE(hp.has_value()) << c.in;
      EXPECT_EQ(hp.error().message(), "http: " + c.err);
      EXPECT_TRUE(hp.error().Is(base::kInvalid));
    }
  }
}

}  // namespace
}  // namespace http
