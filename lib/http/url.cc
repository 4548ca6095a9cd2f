#include "lib/http/url.h"

#include <algorithm>

#include "lib/base/quote.h"

namespace http {
namespace {

enum class Mode { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

// Go's *url.Error for the operation "parse": parse %q: cause.
base::Error ParseError(std::string_view raw, std::string_view msg) {
  return base::Error(fmt::format("http: parse {}: {}", base::Quote(raw), msg), base::kInvalid);
}

// Go's url.EscapeError and url.InvalidHostError.
base::Error EscapeError(std::string_view bad) {
  return base::Error(fmt::format("invalid URL escape {}", base::Quote(bad)), base::kInvalid);
}
base::Error InvalidHostError(std::string_view bad) {
  return base::Error(fmt::format("invalid character {} in host name", base::Quote(bad)), base::kInvalid);
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool ShouldEscape(unsigned char c, Mode mode) {
  if (IsAlnum(c)) return false;
  if (mode == Mode::kHost || mode == Mode::kZone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        case Mode::kPath: return c == '?';
        case Mode::kPathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kQueryComponent: return true;
        case Mode::kFragment: return false;
        default: break;
      }
  }
  if (mode == Mode::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Mode mode) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (!ShouldEscape(c, mode)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && mode == Mode::kQueryComponent) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Unescape errors carry only the reason; callers add the context.
base::Result<std::string> Unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        std::string_view bad = s.substr(i, std::min<size_t>(3, s.size() - i));
        return base::Fail(EscapeError(bad));
      }
      // In a host, only non-ASCII bytes and "%25" may be escaped.
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return base::Fail(EscapeError(s.substr(i, 3)));
      }
      if (mode == Mode::kZone) {
        int v = Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]);
        if (s.substr(i, 3) != "%25" && v != ' ' && ShouldEscape(static_cast<unsigned char>(v), Mode::kHost)) {
          return base::Fail(EscapeError(s.substr(i, 3)));
        }
      }
      out.push_back(static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2])));
      i += 2;
      continue;
    }
    if ((mode == Mode::kHost || mode == Mode::kZone) && static_cast<unsigned char>(c) < 0x80 &&
        ShouldEscape(static_cast<unsigned char>(c), mode)) {
      return base::Fail(InvalidHostError(s.substr(i, 1)));
    }
    if (c == '+' && mode == Mode::kQueryComponent) c = ' ';
    out.push_back(c);
  }
  return out;
}

// True when s is a valid escaped spelling for mode (used to keep raw_path).
bool ValidEncoded(std::string_view s, Mode mode) {
  for (unsigned char c : s) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        continue;
      default:
        if (ShouldEscape(c, mode)) return false;
    }
  }
  return true;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Go's url.splitHostPort: the port is the digits after the last colon (when
// only digits follow it), and brackets around what is left are dropped.
std::pair<std::string_view, std::string_view> SplitHostAndPort(std::string_view host) {
  std::string_view port;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && ValidOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.starts_with('[') && host.size() >= 2 && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  return {host, port};
}

bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

base::Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t i = host.rfind(']');
    if (i == std::string_view::npos) return base::Fail("missing ']' in host", base::kInvalid);
    std::string_view colon_port = host.substr(i + 1);
    if (!ValidOptionalPort(colon_port))
      return base::Fail(fmt::format("invalid port {} after host", base::Quote(colon_port)), base::kInvalid);
    // An IPv6 zone ("%25en0") is escaped with its own rules.
    size_t zone = host.substr(0, i).find("%25");
    if (zone != std::string_view::npos) {
      std::string h1 = TRY(Unescape(host.substr(0, zone), Mode::kHost));
      std::string h2 = TRY(Unescape(host.substr(zone, i - zone), Mode::kZone));
      std::string h3 = TRY(Unescape(host.substr(i), Mode::kHost));
      return h1 + h2 + h3;
    }
  } else if (size_t i = host.rfind(':'); i != std::string_view::npos) {
    std::string_view colon_port = host.substr(i);
    if (!ValidOptionalPort(colon_port))
      return base::Fail(fmt::format("invalid port {} after host", base::Quote(colon_port)), base::kInvalid);
  }
  return Unescape(host, Mode::kHost);
}

base::Status ParseAuthority(std::string_view authority, URL& u) {
  size_t at = authority.rfind('@');
  std::string_view host_part = at == std::string_view::npos ? authority : authority.substr(at + 1);
  u.host = TRY(ParseHost(host_part));
  if (at == std::string_view::npos) return base::Ok();
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return base::Fail("net/url: invalid userinfo", base::kInvalid);
  u.has_user = true;
  size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) {
    u.username = TRY(Unescape(userinfo, Mode::kUserPassword));
  } else {
    u.username = TRY(Unescape(userinfo.substr(0, colon), Mode::kUserPassword));
    u.password = TRY(Unescape(userinfo.substr(colon + 1), Mode::kUserPassword));
    u.has_password = true;
  }
  return base::Ok();
}

// Splits off "scheme:"; an empty scheme when the text has none.
base::Result<std::pair<std::string, std::string_view>> GetScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::pair<std::string, std::string_view>{"", raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Fail("missing protocol scheme", base::kInvalid);
      std::string scheme(raw.substr(0, i));
      for (char& ch : scheme)
        if (ch >= 'A' && ch <= 'Z') ch += 32;
      return std::pair<std::string, std::string_view>{scheme, raw.substr(i + 1)};
    }
    return std::pair<std::string, std::string_view>{"", raw};
  }
  return std::pair<std::string, std::string_view>{"", raw};
}

base::Status SetPath(URL& u, std::string_view p) {
  // Most paths hold no escape and nothing to escape: they are their own
  // spelling, decoded and escaped alike.
  if (std::none_of(p.begin(), p.end(), [](unsigned char c) { return ShouldEscape(c, Mode::kPath); })) {
    u.path.assign(p);
    u.raw_path.clear();
    return base::Ok();
  }
  u.path = TRY(Unescape(p, Mode::kPath));
  u.raw_path = (Escape(u.path, Mode::kPath) == p) ? "" : std::string(p);
  return base::Ok();
}

base::Result<URL> ParseInner(std::string_view raw, bool via_request) {
  for (unsigned char c : raw)
    if (c < 0x20 || c == 0x7f) return base::Fail("net/url: invalid control character in URL", base::kInvalid);
  if (raw.empty() && via_request) return base::Fail("empty url", base::kInvalid);
  URL u;
  if (raw == "*") {
    u.path = "*";
    return u;
  }
  auto [scheme, rest] = TRY(GetScheme(raw));
  u.scheme = std::move(scheme);
  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    if (via_request) return base::Fail("invalid URI for request", base::kInvalid);
    // A relative path whose first segment holds a colon would read as a scheme.
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos)
      return base::Fail("first path segment in URL cannot contain colon", base::kInvalid);
  }
  if ((!u.scheme.empty() || (!via_request && !rest.starts_with("///"))) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    std::string_view after;
    if (slash != std::string_view::npos) {
      after = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    TRY(ParseAuthority(authority, u));
    rest = after;
  } else if (!u.scheme.empty() && !rest.empty() && rest[0] == '/') {
    u.omit_host = true;
  }
  TRY(SetPath(u, rest));
  return u;
}

}  // namespace

std::string Values::Get(std::string_view key) const {
  auto it = m_.find(key);
  return it == m_.end() || it->second.empty() ? std::string() : it->second.front();
}
bool Values::Has(std::string_view key) const { return m_.find(key) != m_.end(); }
const std::vector<std::string>& Values::All(std::string_view key) const {
  static const std::vector<std::string> kNone;
  auto it = m_.find(key);
  return it == m_.end() ? kNone : it->second;
}
void Values::Set(std::string_view key, std::string_view value) {
  m_[std::string(key)] = {std::string(value)};
}
void Values::Add(std::string_view key, std::string_view value) {
  m_[std::string(key)].emplace_back(value);
}
void Values::Del(std::string_view key) {
  auto it = m_.find(key);
  if (it != m_.end()) m_.erase(it);
}
std::string Values::Encode() const {
  std::string out;
  for (const auto& [k, vs] : m_) {
    for (const auto& v : vs) {
      if (!out.empty()) out += '&';
      out += QueryEscape(k);
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

std::string URL::EscapedPath() const {
  if (raw_path.empty() && std::none_of(path.begin(), path.end(), [](unsigned char c) { return ShouldEscape(c, Mode::kPath); }))
    return path;  // nothing to escape: its own spelling
  if (!raw_path.empty() && ValidEncoded(raw_path, Mode::kPath)) {
    auto p = Unescape(raw_path, Mode::kPath);
    if (p && *p == path) return raw_path;
  }
  if (path == "*") return "*";
  return Escape(path, Mode::kPath);
}

std::string URL::EscapedFragment() const {
  if (!raw_fragment.empty() && ValidEncoded(raw_fragment, Mode::kFragment)) {
    auto f = Unescape(raw_fragment, Mode::kFragment);
    if (f && *f == fragment) return raw_fragment;
  }
  return Escape(fragment, Mode::kFragment);
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || has_user) {
      if (!(omit_host && host.empty() && !has_user)) {
        if (!host.empty() || !path.empty() || has_user) out += "//";
        if (has_user) {
          out += Escape(username, Mode::kUserPassword);
          if (has_password) out += ":" + Escape(password, Mode::kUserPassword);
          out += "@";
        }
        if (!host.empty()) out += Escape(host, Mode::kHost);
      }
    }
    std::string p = EscapedPath();
    if (!p.empty() && p[0] != '/' && !host.empty()) out += "/";
    if (out.empty()) {
      // "a:b" would read as a scheme: write "./a:b".
      std::string_view first = std::string_view(p).substr(0, p.find('/'));
      if (first.find(':') != std::string_view::npos) out += "./";
    }
    out += p;
  }
  if (force_query || !raw_query.empty()) out += "?" + raw_query;
  if (!fragment.empty()) out += "#" + EscapedFragment();
  return out;
}

std::string URL::RequestURI() const {
  std::string result = opaque;
  if (result.empty()) {
    result = EscapedPath();
    if (result.empty()) result = "/";
  } else if (result.starts_with("//")) {
    result = scheme + ":" + result;
  }
  if (force_query || !raw_query.empty()) result += "?" + raw_query;
  return result;
}

std::string URL::Hostname() const { return std::string(SplitHostAndPort(host).first); }

std::string URL::Port() const { return std::string(SplitHostAndPort(host).second); }

Values URL::Query() const { return ParseQueryLoose(raw_query); }

base::Result<URL> Parse(std::string_view raw) {
  // As Go: a fault before the "#" names the text before it, a fault in the
  // fragment names the whole text.
  std::string_view before = raw, frag;
  if (size_t hash = raw.find('#'); hash != std::string_view::npos) {
    before = raw.substr(0, hash);
    frag = raw.substr(hash + 1);
  }
  auto u = ParseInner(before, false);
  if (!u) return std::unexpected(ParseError(before, u.error().message()));
  if (!frag.empty()) {
    auto f = Unescape(frag, Mode::kFragment);
    if (!f) return std::unexpected(ParseError(raw, f.error().message()));
    u->fragment = std::move(*f);
    u->raw_fragment = Escape(u->fragment, Mode::kFragment) == frag ? "" : std::string(frag);
  }
  return u;
}

base::Result<URL> ParseRequestURI(std::string_view raw) {
  auto u = ParseInner(raw, true);
  if (!u) return std::unexpected(ParseError(raw, u.error().message()));
  return u;
}

base::Result<Values> ParseQuery(std::string_view query) {
  Values v;
  std::optional<base::Error> first;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      // As Go: a semicolon's error replaces an earlier escape error.
      first = base::Error("http: invalid semicolon separator in query", base::kInvalid);
      continue;
    }
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) {
      if (!first) first = !key ? key.error() : value.error();
      continue;
    }
    v.Add(*key, *value);
  }
  if (first) return base::Fail(*first);
  return v;
}

Values ParseQueryLoose(std::string_view query) {
  Values v;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (key && value) v.Add(*key, *value);
  }
  return v;
}

std::string PathEscape(std::string_view s) { return Escape(s, Mode::kPathSegment); }
std::string QueryEscape(std::string_view s) { return Escape(s, Mode::kQueryComponent); }

base::Result<std::string> PathUnescape(std::string_view s) {
  auto r = Unescape(s, Mode::kPathSegment);
  if (!r) return base::Fail("http: " + r.error().message(), base::kInvalid);
  return r;
}
base::Result<std::string> QueryUnescape(std::string_view s) {
  auto r = Unescape(s, Mode::kQueryComponent);
  if (!r) return base::Fail("http: " + r.error().message(), base::kInvalid);
  return r;
}

base::Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view hp) {
  static constexpr std::string_view kMissingPort = "missing port in address";
  static constexpr std::string_view kTooManyColons = "too many colons in address";
  // Go's net.AddrError: "address ADDR: why", or only "why" for an empty ADDR.
  auto fail = [&](std::string_view why) {
    if (hp.empty()) return base::Fail(fmt::format("http: {}", why), base::kInvalid);
    return base::Fail(fmt::format("http: address {}: {}", hp, why), base::kInvalid);
  };
  size_t colon = hp.rfind(':');  // the port starts after the last colon
  if (colon == std::string_view::npos) return fail(kMissingPort);
  std::string_view host;
  size_t open_from = 0, close_from = 0;  // where a stray '[' or ']' may start
  if (hp[0] == '[') {
    // The first ']' must stand just before the last ':'.
    size_t end = hp.find(']');
    if (end == std::string_view::npos) return fail("missing ']' in address");
    if (end + 1 == hp.size()) return fail(kMissingPort);
    if (end + 1 != colon) return fail(hp[end + 1] == ':' ? kTooManyColons : kMissingPort);
    host = hp.substr(1, end - 1);
    open_from = 1;
    close_from = end + 1;
  } else {
    host = hp.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return fail(kTooManyColons);
  }
  // No other bracket anywhere, the port included.
  if (hp.find('[', open_from) != std::string_view::npos) return fail("unexpected '[' in address");
  if (hp.find(']', close_from) != std::string_view::npos) return fail("unexpected ']' in address");
  return std::pair<std::string, std::string>{std::string(host), std::string(hp.substr(colon + 1))};
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

}  // namespace http
