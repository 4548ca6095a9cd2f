// URL: parsing and escaping of web addresses with the rules of Go's net/url.
//
// Parse splits "scheme://user:pass@host:port/path?query#fragment". The path
// is kept decoded in `path`; when its escaped spelling is not the default one
// (for example "%2F" kept inside a segment) that spelling is kept in
// `raw_path`, and EscapedPath gives it back. The host keeps its case. A URL
// without "//" after its scheme keeps the rest as `opaque`
// ("mailto:a@b"). Errors carry code base::kInvalid.
//
// Error texts are Go's, byte for byte, after the package's "http: ": texts
// are quoted as Go's %q quotes them (base::Quote), so
//   http: parse "http://h/%zz": invalid URL escape "%zz"
//   http: parse "http://a b/": invalid character " " in host name
//   http: parse "http://h:8x/": invalid port ":8x" after host
//   http: address Z:[: unexpected '[' in address
// Parse names the text before "#" for a fault there, and the whole text for
// a fault in the fragment.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace http {

// Query parameters: each key with its values in the order given.
class Values {
 public:
  // The first value of key, or "".
  std::string Get(std::string_view key) const;
  // True when key is present (even with an empty value).
  bool Has(std::string_view key) const;
  // Every value of key.
  const std::vector<std::string>& All(std::string_view key) const;
  void Set(std::string_view key, std::string_view value);
  void Add(std::string_view key, std::string_view value);
  void Del(std::string_view key);
  // "a=1&b=2", keys sorted, each part query-escaped.
  std::string Encode() const;
  const std::map<std::string, std::vector<std::string>, std::less<>>& map() const { return m_; }

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> m_;
};

struct URL {
  std::string scheme;        // lower-cased
  std::string opaque;        // the text after "scheme:" when it has no "//"
  std::string username;      // decoded
  std::string password;      // decoded
  bool has_user = false;     // the URL carried user information
  bool has_password = false; // ... with a ":" and password
  std::string host;          // "host" or "host:port", "[::1]:80"; case kept
  std::string path;          // decoded
  std::string raw_path;      // escaped spelling when not the default one
  bool omit_host = false;    // "scheme:/path" (no "//")
  bool force_query = false;  // ends in "?" with nothing after
  std::string raw_query;     // without "?", still escaped
  std::string fragment;      // decoded, without "#"
  std::string raw_fragment;  // escaped spelling when not the default one

  // The escaped path: raw_path when it is a valid spelling of path.
  std::string EscapedPath() const;
  // The escaped fragment.
  std::string EscapedFragment() const;
  // The whole URL written back.
  std::string String() const;
  // The request target: escaped path (or opaque) plus "?query".
  std::string RequestURI() const;
  // host without port and without IPv6 brackets (Go's URL.Hostname).
  std::string Hostname() const;
  // The digits after the last colon of host when only digits follow it,
  // else "" (Go's URL.Port: "a:b:80" gives "80", "[::1]" gives "").
  std::string Port() const;
  // raw_query parsed; malformed pairs are skipped.
  Values Query() const;
  // True when the URL has a scheme.
  bool IsAbs() const { return !scheme.empty(); }
};

// Parses an absolute or relative URL, with fragment.
base::Result<URL> Parse(std::string_view raw);
// Parses a request target ("/a?b", "http://h/a", "*"): no fragment, no
// relative path.
base::Result<URL> ParseRequestURI(std::string_view raw);
// Parses "a=1&b=2&a=3"; fails on a malformed pair as Go's ParseQuery does:
// with "invalid semicolon separator in query" when a pair holds ";", else
// with the first pair's escape error.
base::Result<Values> ParseQuery(std::string_view query);
// Parses a query, skipping malformed pairs.
Values ParseQueryLoose(std::string_view query);

// Escapes s for use as one path segment ("/" becomes "%2F").
std::string PathEscape(std::string_view s);
// Reverses PathEscape; "+" stays "+".
base::Result<std::string> PathUnescape(std::string_view s);
// Escapes s for use in a query (" " becomes "+").
std::string QueryEscape(std::string_view s);
// Reverses QueryEscape ("+" becomes " ").
base::Result<std::string> QueryUnescape(std::string_view s);
// Splits "host:port" or "[v6]:port" as Go's net.SplitHostPort does: fails
// when the port is missing, an unbracketed host has a colon, or a bracket
// stands anywhere but around the host ("Z:[", "a]:80", "[a]b]:80"); the
// errors are Go's ("address Z:[: unexpected '[' in address").
base::Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view hostport);
// Joins host and port, bracketing IPv6 hosts.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace http
