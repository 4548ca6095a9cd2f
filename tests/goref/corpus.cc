#include "tests/goref/corpus.h"

#include <cstdint>
#include <initializer_list>

#include <fmt/format.h>

namespace goref {
namespace {

// SplitMix64: the same numbers on every platform and compiler.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, n).
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(v.size())];
  }
  bool OneIn(size_t n) { return Below(n) == 0; }

 private:
  uint64_t s_;
};

// UTF-8 form of any value up to 0x10FFFF, surrogates included.
std::string Utf8(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

using Pieces = std::vector<std::string>;

// Characters that matter somewhere: URL delimiters, escapes, controls,
// non-ASCII (U+0378 unassigned, U+0870 new in Unicode 14.0, U+00E9), bytes
// that are not UTF-8.
const Pieces& Interesting() {
  static const Pieces p = [] {
    Pieces v;
    for (char c : std::string_view("%:/?#[]@!$&'()*+,;=-._~ aZz09fF\\\"<>{}|^`")) v.emplace_back(1, c);
    for (const char* s : {"\x00", "\x01", "\t", "\n", "\x7f", "\x80", "\xff", "\xc3", "%2", "%25", "%zz", "%41",
                          "%2F", "%e2%82%ac", "%C3%A9"}) {
      v.emplace_back(s, s[0] ? std::char_traits<char>::length(s) : 1);
    }
    for (uint32_t c : {0xE9u, 0x378u, 0x870u, 0x2028u, 0xFFFDu, 0x1F600u, 0xE0080u}) v.push_back(Utf8(c));
    return v;
  }();
  return p;
}

std::string RandomString(Rng& rng, const Pieces& alphabet, size_t max_len) {
  std::string s;
  size_t n = rng.Below(max_len + 1);
  for (size_t i = 0; i < n; i++) s += rng.Pick(alphabet);
  return s;
}

// s with 1 to 3 random edits: a piece inserted, a byte removed or replaced.
std::string Mutate(Rng& rng, std::string s) {
  size_t edits = 1 + rng.Below(3);
  for (size_t e = 0; e < edits; e++) {
    size_t at = rng.Below(s.size() + 1);
    switch (rng.Below(3)) {
      case 0:
        s.insert(at, rng.Pick(Interesting()));
        break;
      case 1:
        if (at < s.size()) s.erase(at, 1);
        break;
      default:
        if (at < s.size()) s.replace(at, 1, rng.Pick(Interesting()));
        break;
    }
  }
  return s;
}

std::vector<std::string> QuoteInputs() {
  std::vector<std::string> out;
  out.reserve(0x110000 + 4000);
  for (uint32_t c = 0; c <= 0x10FFFF; c++) out.push_back(Utf8(c));
  // Byte strings: invalid and truncated sequences, overlong forms, values
  // past U+10FFFF, mixed with characters.
  Pieces parts = {"\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xc2", "\xe0\x80\x80", "\xe0\xa0", "\xed\xa0\x80",
                  "\xed\xbf\xbf", "\xef\xbf", "\xf0\x80\x80\x80", "\xf0\x90\x80", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",
                  "\xf8", "\xfe", "\xff", "a", "\"", "\\", "\n", "\x1b", "\x7f", " "};
  for (uint32_t c : {0xA0u, 0xADu, 0x378u, 0x870u, 0x2028u, 0x200Bu, 0xE000u, 0xFEFFu, 0xFFFDu, 0xFFFEu, 0x1F600u,
                     0x31350u, 0xE0001u, 0xF0000u, 0x10FFFFu}) {
    parts.push_back(Utf8(c));
  }
  Rng rng(0x9071);
  for (int i = 0; i < 4000; i++) out.push_back(RandomString(rng, parts, 8));
  return out;
}

std::vector<std::string> URLInputs() {
  const Pieces schemes = {"", "", "http:", "HTTP:", "https:", "mailto:", "file:", "a+b-c.d:", "1a:", ":", "h t:",
                          "javascript:", "Sch%65me:"};
  const Pieces seps = {"//", "//", "//", "/", "", "///", "\\\\"};
  const Pieces users = {"", "", "", "user@", "user:pass@", "u%20s:p%3Ae@", "@", ":@", "us er@", "a@b@", "u:p:q@",
                        "%zz@", "%@", "u\xc3\xa9@", "u/v@", "u;v=w@"};
  const Pieces hosts = {"",           "example.com", "Example.COM",     "h",           "127.0.0.1", "[::1]",
                        "[fe80::1%25en0]", "[fe80::1%25%41]", "[fe80::1%en0]", "[::1", "::1", "a:b", "h%41",
                        "h%C3%A9",    "h\xc3\xa9llo", "a b",          "h_x",         "[a]b",      "h{",
                        "%",          "%25",          "[]",           "h\xcd\xb8",   "[::1]]",    "h%2"};
  const Pieces ports = {"", "", "", ":", ":80", ":8x", ":0", ":65536", ":\xc3\xa9", "::80", ":80:", ":\xcd\xb8"};
  const Pieces paths = {"",      "/",     "/a/b",   "/a%20b", "/a%2Fb", "/%zz",   "/%4",   "/a b",
                        "/\xc3\xa9", "/\xff", "/a?b", "/*",     "*",      "a/b",    "a:b/c", "./a:b",
                        "/a;b=c", "//x",  "/%2f%2F", "/%e2%82%ac", "/~user", "/a+b", "/a@b:c", "/a%00b"};
  const Pieces queries = {"", "", "?", "?a=1", "?a=1&b=2", "?a=1;b=2", "?%zz", "?a=%2", "?x=\xc3\xa9", "??",
                          "?a b", "?a=1&a=2&a", "?&&=&", "?b=2&a=1"};
  const Pieces frags = {"", "", "#", "#f", "#a%20b", "#%zz", "#a b", "#\xc3\xa9", "#a#b", "#%2F",
                        "#!$&'()*+,;=:@/?", "#\x01", "#\xcd\xb8%g", "#\xe0\xa1\xb0%"};
  std::vector<std::string> out;
  Rng rng(0x0421);
  for (int i = 0; i < 14000; i++) {
    std::string u = rng.Pick(schemes);
    bool authority = !rng.OneIn(4);
    if (authority) u += rng.Pick(seps) + rng.Pick(users) + rng.Pick(hosts) + rng.Pick(ports);
    u += rng.Pick(paths) + rng.Pick(queries) + rng.Pick(frags);
    out.push_back(u);
  }
  for (int i = 0; i < 8000; i++) out.push_back(Mutate(rng, out[rng.Below(14000)]));
  for (int i = 0; i < 3000; i++) out.push_back(RandomString(rng, Interesting(), 12));
  return out;
}

std::vector<std::string> HostPortInputs() {
  std::vector<std::string> out;
  const std::string_view small = "[]:a1%";
  std::vector<std::string> level = {""};
  out.push_back("");
  for (int len = 1; len <= 5; len++) {
    std::vector<std::string> next;
    for (const std::string& s : level) {
      for (char c : small) next.push_back(s + c);
    }
    out.insert(out.end(), next.begin(), next.end());
    level = std::move(next);
  }
  const Pieces real = {"localhost:80", "127.0.0.1:1212", "[::1]:80", "[fe80::1%en0]:8080", "::1:80", "Z:[", "Z:]",
                       "h:", ":80", "[::1]", "[::1]:", "host:port:80", "[a]b:80", "a]:80", "[[a]]:80",
                       "h\xc3\xa9:80", "h :80", "h\n:80", "[::1]:8\xcd\xb8", "\xff:80"};
  out.insert(out.end(), real.begin(), real.end());
  Rng rng(0x5e7);
  for (int i = 0; i < 3000; i++) out.push_back(Mutate(rng, rng.Pick(real)));
  for (int i = 0; i < 3000; i++) out.push_back(RandomString(rng, Interesting(), 8));
  return out;
}

std::vector<std::string> EscapeInputs() {
  std::vector<std::string> out;
  for (int b = 0; b < 256; b++) out.emplace_back(1, static_cast<char>(b));
  const std::string_view digits = "0123456789abcdefABCDEFgG%+ \x80\xff";
  for (char a : digits) {
    for (char b : digits) out.push_back(std::string("%") + a + b);
  }
  Pieces alphabet = Interesting();
  for (const char* s : {"=", "&", ";", "+", "%", "%20", "%2B", "%3D", "%26", "%3B", "a", "k"}) alphabet.emplace_back(s);
  Rng rng(0xe5c);
  for (int i = 0; i < 12000; i++) out.push_back(RandomString(rng, alphabet, 10));
  return out;
}

// ---- JSON ----

std::string JsonString(Rng& rng) {
  static const Pieces parts = [] {
    Pieces p = {"a",       "Z",        "0",      " ",      "\\\"",   "\\\\",   "\\/",    "\\b",
                "\\f",     "\\n",      "\\r",    "\\t",    "\\u0000", "\\u001f", "\\u007f", "\\u0008",
                "\\u000c", "\\u000C", "\\u2028", "\\u2029", "\\ud83d\\ude00", "\\ud800", "\\udc00", "\\ud800x",
                "\\uD834\\uDD1E", "\\u00e9", "\\u0378", "\\ufffd", "\\ufeff", "<", ">", "&", "'", "\x7f",
                "\xc3\xa9", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xcd\xb8", "\xf0\x9f\x98\x80", "\xef\xbf\xbd",
                "\xff", "\x80", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "%", "\\u0041", "\\u00FF"};
    return p;
  }();
  return "\"" + RandomString(rng, parts, 8) + "\"";
}

std::string JsonNumber(Rng& rng) {
  static const Pieces fixed = {"0",
                               "-0",
                               "1",
                               "-1",
                               "0.5",
                               "1.0",
                               "1e2",
                               "1E+2",
                               "1e-2",
                               "100",
                               "1e20",
                               "1e21",
                               "1e-6",
                               "1e-7",
                               "0.000001",
                               "0.0000001",
                               "123456789e-3",
                               "12345678901234567890",
                               "9007199254740993",
                               "-9223372036854775808",
                               "18446744073709551616",
                               "5e-324",
                               "2.2250738585072014e-308",
                               "1.7976931348623157e308",
                               "3.141592653589793",
                               "0.1",
                               "0.30000000000000004",
                               "1e-400",
                               "-0.0e5",
                               "123.456e78",
                               "999999999999999999999",
                               "1e+0"};
  if (rng.OneIn(2)) return rng.Pick(fixed);
  // Random digits, fraction and exponent (exponents kept within range).
  std::string s = rng.OneIn(3) ? "-" : "";
  s += std::to_string(rng.Below(10));
  if (s.back() != '0') {
    for (size_t n = rng.Below(18); n > 0; n--) s += std::to_string(rng.Below(10));
  }
  if (rng.OneIn(2)) {
    s += ".";
    for (size_t n = 1 + rng.Below(18); n > 0; n--) s += std::to_string(rng.Below(10));
  }
  if (rng.OneIn(2)) s += fmt::format("{}{}{}", rng.OneIn(2) ? "e" : "E", rng.Pick(Pieces{"", "+", "-"}), rng.Below(280));
  return s;
}

std::string JsonValue(Rng& rng, int depth) {
  size_t kind = rng.Below(depth >= 5 ? 5 : 7);
  auto ws = [&] { return rng.OneIn(6) ? rng.Pick(Pieces{" ", "\t", "\n", "\r\n  "}) : std::string(); };
  switch (kind) {
    case 0: return rng.Pick(Pieces{"null", "true", "false"});
    case 1:
    case 2: return JsonNumber(rng);
    case 3:
    case 4: return JsonString(rng);
    case 5: {
      std::string s = "[" + ws();
      for (size_t n = rng.Below(5), i = 0; i < n; i++) s += (i ? "," : "") + ws() + JsonValue(rng, depth + 1) + ws();
      return s + "]";
    }
    default: {
      std::string s = "{" + ws();
      static const Pieces keys = {"\"a\"", "\"b\"", "\"B\"", "\"\"", "\"a\\u0000\"", "\"\xc3\xa9\"", "\"<k>\"",
                                  "\"\\ud800\"", "\"\xff\"", "\"10\"", "\"9\"", "\"\\b\""};
      for (size_t n = rng.Below(5), i = 0; i < n; i++) {
        std::string key = rng.OneIn(3) ? JsonString(rng) : rng.Pick(keys);
        s += (i ? "," : "") + ws() + key + ws() + ":" + ws() + JsonValue(rng, depth + 1) + ws();
      }
      return s + "}";
    }
  }
}

std::vector<std::string> JsonInputs() {
  std::vector<std::string> out;
  Rng rng(0x750);
  for (int i = 0; i < 10000; i++) out.push_back(JsonValue(rng, 0));
  // Every character below U+0080, raw and as a \u escape, alone in a string.
  for (uint32_t c = 0; c < 0x80; c++) {
    out.push_back("\"" + std::string(1, static_cast<char>(c)) + "\"");
    out.push_back(fmt::format("\"\\u{:04x}\"", c));
  }
  // Malformed texts: truncated, with trailing bytes, bad numbers, bad escapes.
  const Pieces bad = {"",      " ",     "[",      "{",       "[1,]",    "{\"a\":1,}", "01",    "1.",     ".5",
                      "+1",    "1e",    "1e+",    "-",       "NaN",     "Infinity",   "'a'",   "\"a",    "\"\\x\"",
                      "\"\\u12\"", "\"\\u12g4\"", "[1 2]", "{\"a\" 1}", "{1:2}", "tru", "nul", "1 2", "[1]]",
                      "\"\t\"", "\"\n\"", "\"\x01\"", "{\"a\":}", "[,1]", "\xef\xbb\xbf{}", "{} x"};
  out.insert(out.end(), bad.begin(), bad.end());
  for (int i = 0; i < 2000; i++) out.push_back(Mutate(rng, out[rng.Below(10000)]));
  return out;
}

}  // namespace

std::vector<std::string> Inputs(std::string_view kind) {
  if (kind == "quote") return QuoteInputs();
  if (kind == "url") return URLInputs();
  if (kind == "hostport") return HostPortInputs();
  if (kind == "escape") return EscapeInputs();
  if (kind == "json") return JsonInputs();
  return {};
}

std::string CorpusText(std::string_view kind, const std::vector<std::string>& inputs) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const std::string& in : inputs) {
    out += kind;
    out += ' ';
    for (unsigned char c : in) {
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
    out += '\n';
  }
  return out;
}

}  // namespace goref
