#include "lib/html/entities.h"

#include <algorithm>
#include <cstring>

namespace html {
namespace {

// Longest name in the table, with its ";".
constexpr size_t kMaxEntityName = 32;

// Code points that 0x80-0x9F stand for in numeric references (0 keeps the value).
constexpr char32_t kC1Replacements[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

bool IsAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

const char* LookupEntity(std::string_view name) {
  const NamedEntity* begin = kNamedEntities;
  const NamedEntity* end = kNamedEntities + kNamedEntityCount;
  const NamedEntity* it =
      std::lower_bound(begin, end, name, [](const NamedEntity& e, std::string_view n) { return e.name < n; });
  if (it != end && it->name == name) return it->text;
  return nullptr;
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

size_t DecodeCharRef(std::string_view in, bool in_attribute, std::string* out) {
  if (in.size() < 2) return 0;
  if (in[1] == '#') {
    size_t i = 2;
    bool hex = i < in.size() && (in[i] | 0x20) == 'x';
    if (hex) i++;
    size_t digits_at = i;
    char32_t value = 0;
    bool overflow = false;
    for (; i < in.size(); i++) {
      int d = hex ? HexValue(static_cast<unsigned char>(in[i]))
                  : (in[i] >= '0' && in[i] <= '9' ? in[i] - '0' : -1);
      if (d < 0) break;
      value = value * (hex ? 16 : 10) + d;
      if (value > 0x10FFFF) overflow = true, value = 0x110000;
    }
    if (i == digits_at) return 0;  // "&#" or "&#x" without digits stays as written
    if (i < in.size() && in[i] == ';') i++;
    if (overflow || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      value = 0xFFFD;
    } else if (value >= 0x80 && value <= 0x9F && kC1Replacements[value - 0x80] != 0) {
      value = kC1Replacements[value - 0x80];
    }
    AppendUtf8(value, out);
    return i;
  }
  if (!IsAlnum(static_cast<unsigned char>(in[1]))) return 0;
  // The longest table name that the input starts with.
  size_t run = 1;
  while (run < in.size() && run <= kMaxEntityName && IsAlnum(static_cast<unsigned char>(in[run]))) run++;
  size_t limit = run;
  if (limit < in.size() && in[limit] == ';') limit++;
  for (size_t len = limit; len >= 2; len--) {
    std::string_view name = in.substr(1, len - 1);
    const char* text = LookupEntity(name);
    if (!text) continue;
    bool has_semicolon = name.back() == ';';
    if (in_attribute && !has_semicolon && len < in.size() &&
        (in[len] == '=' || IsAlnum(static_cast<unsigned char>(in[len])))) {
      return 0;
    }
    out->append(text);
    return len;
  }
  return 0;
}

std::string DecodeEntities(std::string_view text, bool in_attribute) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const void* amp = memchr(text.data() + i, '&', text.size() - i);
    size_t at = amp ? static_cast<const char*>(amp) - text.data() : text.size();
    out.append(text, i, at - i);
    if (at == text.size()) break;
    size_t n = DecodeCharRef(text.substr(at), in_attribute, &out);
    if (n == 0) {
      out.push_back('&');
      n = 1;
    }
    i = at + n;
  }
  return out;
}

}  // namespace html
