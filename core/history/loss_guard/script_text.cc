#include "core/history/loss_guard/script_text.h"

#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>

#include <cmath>

#include "lib/base/utf8.h"
#include "lib/json/writer.h"

namespace fernwick::dataguard {

using dataapi::Value;

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The UTF-16 units of one character: (first, second); second is 0 for a
// character of the basic plane.
std::pair<uint32_t, uint32_t> Units(char32_t c) {
  if (c < 0x10000) return {c, 0};
  uint32_t v = c - 0x10000;
  return {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)};
}

}  // namespace

std::string NumberJSON(const dataapi::Number& n) {
  if (!n.text.empty()) return n.text;
  if (!std::isfinite(n.value)) return "null";
  return json::ScriptNumberText(n.value);
}

void WriteString(std::string* out, std::string_view text) {
  out->push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    // A run of bytes written as they are, appended at once.
    size_t run = i;
    while (run < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++run;
    }
    if (run > i) {
      out->append(text.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '\b': out->append("\\b"); break;
        case '\t': out->append("\\t"); break;
        case '\n': out->append("\\n"); break;
        case '\f': out->append("\\f"); break;
        case '\r': out->append("\\r"); break;
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        default:
          if (b < 0x20) {
            out->append("\\u00");
            out->push_back(kHex[b >> 4]);
            out->push_back(kHex[b & 15]);
          } else {
            out->push_back(static_cast<char>(b));
          }
      }
      ++i;
      continue;
    }
    base::DecodedRune r = base::DecodeRune(text.substr(i));
    if (r.rune == base::kRuneError && r.size == 1) {
      base::AppendRune(*out, base::kRuneError);
    } else {
      out->append(text.substr(i, r.size));
    }
    i += r.size;
  }
  out->push_back('"');
}

void WriteValue(std::string* out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
    case Value::Kind::kMissing:
      out->append("null");
      return;
    case Value::Kind::kBool:
      out->append(v.flag() ? "true" : "false");
      return;
    case Value::Kind::kNumber:
      out->append(NumberJSON(v.number()));
      return;
    case Value::Kind::kText:
      WriteString(out, v.text());
      return;
    case Value::Kind::kList: {
      out->push_back('[');
      bool first = true;
      for (const Value& item : v.list()) {
        if (!first) out->push_back(',');
        first = false;
        WriteValue(out, item);
      }
      out->push_back(']');
      return;
    }
    case Value::Kind::kObject: {
      const dataapi::Object& o = v.object();
      out->push_back('{');
      bool first = true;
      for (size_t i : o.InOrder()) {
        const dataapi::Member& m = o.Members()[i];
        if (!first) out->push_back(',');
        first = false;
        WriteString(out, m.key);
        out->push_back(':');
        WriteValue(out, m.value);
      }
      out->push_back('}');
      return;
    }
  }
}

std::string ScriptJSON(const Value& v) {
  std::string out;
  WriteValue(&out, v);
  return out;
}

bool IsJSSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view JsTrim(std::string_view text) {
  // Most texts begin and end with a plain ASCII character that is no space
  // (an ASCII byte is always a whole character).
  auto plain = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x80 && u != 0x20 && (u < 0x09 || u > 0x0D);
  };
  if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
  // Leading: decode forwards. A bad byte decodes to U+FFFD, which is no space.
  size_t start = 0;
  while (start < text.size()) {
    base::DecodedRune r = base::DecodeRune(text.substr(start));
    if (!IsJSSpace(r.rune)) break;
    start += r.size;
  }
  size_t end = text.size();
  while (end > start) {
    // Find the start of the last character: at most 3 continuation bytes back.
    size_t b = end - 1;
    while (b > start && end - b < 4 && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) --b;
    base::DecodedRune r = base::DecodeRune(text.substr(b, end - b));
    if (r.size != end - b || !IsJSSpace(r.rune)) break;
    end = b;
  }
  return text.substr(start, end - start);
}

size_t UTF16Len(std::string_view text) {
  // Plain ASCII (most texts), eight bytes at a time: one unit per byte.
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return i;
  size_t n = 0;
  for (unsigned char b : text) {
    // ASCII and lead bytes start a character; 4-byte leads need two units.
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  // Fast count is exact for valid UTF-8; fall back for anything else.
  return base::ValidUTF8(text) ? n : base::UTF16Length(text);
}

bool JsLess(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j] && static_cast<unsigned char>(a[i]) < 0x80) {
      ++i;
      ++j;
      continue;
    }
    base::DecodedRune ra = base::DecodeRune(a.substr(i));
    base::DecodedRune rb = base::DecodeRune(b.substr(j));
    if (ra.rune != rb.rune) {
      auto ua = Units(ra.rune);
      auto ub = Units(rb.rune);
      if (ua.first != ub.first) return ua.first < ub.first;
      // Same first unit: a basic-plane character is shorter than a pair.
      return ua.second < ub.second;
    }
    i += ra.size;
    j += rb.size;
  }
  return i >= a.size() && j < b.size();
}

bool IsCased(char32_t c) {
  int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_UPPERCASE_LETTER || t == U_LOWERCASE_LETTER || t == U_TITLECASE_LETTER;
}

bool IsCaseIgnorable(char32_t c) {
  switch (c) {
    case 0x27: case 0x2E: case 0x3A: case 0x5E: case 0x60: case 0xA8: case 0xAD:
    case 0xAF: case 0xB4: case 0xB7: case 0xB8: case 0x2019:
      return true;
    default:
      break;
  }
  int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_FORMAT_CHAR || t == U_MODIFIER_LETTER ||
         t == U_MODIFIER_SYMBOL;
}

bool FinalSigma(std::u32string_view chars, size_t pos) {
  size_t i = pos;
  for (;;) {
    if (i == 0) return false;
    --i;
    if (IsCaseIgnorable(chars[i])) continue;
    if (!IsCased(chars[i])) return false;
    break;
  }
  for (size_t k = pos + 1; k < chars.size(); ++k) {
    if (IsCaseIgnorable(chars[k])) continue;
    return !IsCased(chars[k]);
  }
  return true;
}

std::u32string DecodeChars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    base::DecodedRune r = base::DecodeRune(text.substr(i));
    out.push_back(r.rune);
    i += r.size;
  }
  return out;
}

std::string JsLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool ascii = true;
  for (unsigned char b : text) {
    if (b >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return out;
  }
  std::u32string chars = DecodeChars(text);
  for (size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == 0x130) {
      out.push_back('i');
      base::AppendRune(out, 0x307);
    } else if (c == 0x3A3) {
      base::AppendRune(out, FinalSigma(chars, i) ? 0x3C2 : 0x3C3);
    } else {
      base::AppendRune(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
  }
  return out;
}

}  // namespace fernwick::dataguard
