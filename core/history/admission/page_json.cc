#include "core/history/admission/page_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/data/values/strict_json.h"
#include "lib/base/utf8.h"
#include "lib/json/format_double.h"

namespace fernwick::pageadmission {
namespace {

bool IsPageSpace(char32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) ||
         r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000 || r == 0xFEFF;
}

bool IsWordByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '-' || c == '.';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJSONNumber(std::string_view w) {
  size_t i = 0, n = w.size();
  if (i < n && w[i] == '-') ++i;
  if (i >= n) return false;
  if (w[i] == '0') {
    ++i;
  } else if (w[i] >= '1' && w[i] <= '9') {
    while (i < n && IsDigit(w[i])) ++i;
  } else {
    return false;
  }
  if (i < n && w[i] == '.') {
    ++i;
    size_t from = i;
    while (i < n && IsDigit(w[i])) ++i;
    if (i == from) return false;
  }
  if (i < n && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    if (i < n && (w[i] == '+' || w[i] == '-')) ++i;
    size_t from = i;
    while (i < n && IsDigit(w[i])) ++i;
    if (i == from) return false;
  }
  return i == n;
}

// [A-Za-z_$][A-Za-z0-9_$]*
bool IsIdentifier(std::string_view w) {
  if (w.empty()) return false;
  auto first = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; };
  if (!first(w[0])) return false;
  return std::all_of(w.begin() + 1, w.end(), [&](char c) { return first(c) || IsDigit(c); });
}

// The offset of the closing quote of the string opening at t, or npos.
size_t ClosingQuote(std::string_view text, size_t t) {
  const char q = text[t];
  for (size_t i = t + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == q) {
      return i;
    }
  }
  return std::string_view::npos;
}

void AppendSingleQuoted(std::string* out, std::string_view body) {
  out->push_back('"');
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\\' && i + 1 < body.size()) {
      if (body[i + 1] == '\'') {
        out->push_back('\'');
      } else {
        out->push_back('\\');
        out->push_back(body[i + 1]);
      }
      ++i;
    } else if (c == '"') {
      out->append("\\\"");
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

// UTF-16 code units of s, produced one at a time.
class Utf16Units {
 public:
  explicit Utf16Units(std::string_view s) : s_(s) {}
  // The next unit; false at the end.
  bool Next(uint16_t* unit) {
    if (pending_) {
      *unit = pending_;
      pending_ = 0;
      return true;
    }
    if (s_.empty()) return false;
    base::DecodedRune d = base::DecodeRune(s_);
    s_.remove_prefix(d.size);
    char32_t r = d.rune;
    if (r >= 0x10000) {
      r -= 0x10000;
      *unit = static_cast<uint16_t>(0xD800 + (r >> 10));
      pending_ = static_cast<uint16_t>(0xDC00 + (r & 0x3FF));
    } else {
      *unit = static_cast<uint16_t>(r);
    }
    return true;
  }

 private:
  std::string_view s_;
  uint16_t pending_ = 0;
};

base::Status AppendCanonical(std::string* out, const dataapi::Value& v) {
  using Kind = dataapi::Value::Kind;
  switch (v.kind()) {
    case Kind::kNull:
      out->append("null");
      return base::Ok();
    case Kind::kMissing:
      return base::Fail("pageadmission: an undefined value has no JSON form");
    case Kind::kBool:
      out->append(v.flag() ? "true" : "false");
      return base::Ok();
    case Kind::kNumber: {
      const double d = v.number().value;
      if (std::isnan(d) || std::isinf(d)) {
        out->append("null");
      } else if (d == 0) {
        out->push_back('0');
      } else {
        json::AppendFiniteDouble(out, d, false);
      }
      return base::Ok();
    }
    case Kind::kText:
      out->append(CanonicalString(v.text()));
      return base::Ok();
    case Kind::kList: {
      out->push_back('[');
      bool first = true;
      for (const dataapi::Value& item : v.list()) {
        if (!first) out->push_back(',');
        first = false;
        TRY(AppendCanonical(out, item));
      }
      out->push_back(']');
      return base::Ok();
    }
    case Kind::kObject: {
      const auto& members = v.object().Members();
      std::vector<const dataapi::Member*> sorted;
      sorted.reserve(members.size());
      for (const auto& m : members) sorted.push_back(&m);
      std::sort(sorted.begin(), sorted.end(),
                [](const dataapi::Member* a, const dataapi::Member* b) { return Utf16Less(a->key, b->key); });
      out->push_back('{');
      bool first = true;
      for (const dataapi::Member* m : sorted) {
        if (!first) out->push_back(',');
        first = false;
        out->append(CanonicalString(m->key));
        out->push_back(':');
        TRY(AppendCanonical(out, m->value));
      }
      out->push_back('}');
      return base::Ok();
    }
  }
  return base::Fail("pageadmission: unknown value kind");
}

}  // namespace

size_t NextPageToken(std::string_view text, size_t pos) {
  size_t p = pos;
  while (p < text.size()) {
    base::DecodedRune d = base::DecodeRune(text.substr(p));
    const bool invalid = d.rune == base::kRuneError && d.size == 1;
    if (!invalid && IsPageSpace(d.rune)) {
      p += d.size;
      continue;
    }
    if (text.compare(p, 2, "//") == 0) {
      size_t nl = text.find('\n', p + 2);
      p = nl == std::string_view::npos ? text.size() : nl;
      continue;
    }
    if (text.compare(p, 2, "/*") == 0) {
      size_t close = text.find("*/", p + 2);
      if (close == std::string_view::npos) return text.size();
      p = close + 2;
      continue;
    }
    return p;
  }
  return text.size();
}

base::Result<std::string> RelaxedPageJSON(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t p = 0;
  for (;;) {
    const size_t t = NextPageToken(text, p);
    if (t >= text.size()) return out;
    const char c = text[t];
    switch (c) {
      case '{':
      case '}':
      case '[':
      case ']':
      case ':':
        out.push_back(c);
        p = t + 1;
        continue;
      case '"':
      case '\'': {
        const size_t close = ClosingQuote(text, t);
        if (close == std::string_view::npos) return base::Failf("unterminated page JSON string at {}", t);
        if (c == '"') {
          out.append(text.substr(t, close + 1 - t));
        } else {
          AppendSingleQuoted(&out, text.substr(t + 1, close - t - 1));
        }
        p = close + 1;
        continue;
      }
      case ',': {
        const size_t next = NextPageToken(text, t + 1);
        if (next >= text.size() || (text[next] != '}' && text[next] != ']')) out.push_back(',');
        p = t + 1;
        continue;
      }
      default:
        break;
    }
    size_t end = t;
    while (end < text.size() && IsWordByte(text[end])) ++end;
    if (end == t) return base::Failf("unexpected page JSON character at {}", t);
    const std::string_view word = text.substr(t, end - t);
    if (word == "true" || word == "false" || word == "null" || IsJSONNumber(word)) {
      out.append(word);
    } else {
      const size_t next = NextPageToken(text, end);
      if (!IsIdentifier(word) || next >= text.size() || text[next] != ':') {
        return base::Failf("invalid page JSON token at {}", t);
      }
      out.push_back('"');
      out.append(word);
      out.push_back('"');
    }
    p = end;
  }
}

base::Result<dataapi::Value> ParsePageJSON(std::string_view text) {
  if (auto strict = dataapi::ParseStrict(text)) return strict;
  const std::string rewritten = TRY(RelaxedPageJSON(text));
  return dataapi::ParseStrict(rewritten);
}

base::Result<std::string> Canonical(const dataapi::Value& v) {
  std::string out;
  TRY(AppendCanonical(&out, v));
  return out;
}

std::string CanonicalString(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    base::DecodedRune d = base::DecodeRune(s);
    const std::string_view raw = s.substr(0, d.size);
    s.remove_prefix(d.size);
    const char32_t r = d.rune;
    switch (r) {
      case 0x08: out.append("\\b"); continue;
      case 0x09: out.append("\\t"); continue;
      case 0x0A: out.append("\\n"); continue;
      case 0x0C: out.append("\\f"); continue;
      case 0x0D: out.append("\\r"); continue;
      case '"': out.append("\\\""); continue;
      case '\\': out.append("\\\\"); continue;
      default: break;
    }
    if (r < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[r >> 4]);
      out.push_back(kHex[r & 0xF]);
    } else if (r == base::kRuneError && d.size == 1) {
      base::AppendRune(out, base::kRuneError);
    } else {
      out.append(raw);
    }
  }
  out.push_back('"');
  return out;
}

bool Utf16Less(std::string_view a, std::string_view b) {
  Utf16Units ua(a), ub(b);
  for (;;) {
    uint16_t x = 0, y = 0;
    const bool hx = ua.Next(&x);
    const bool hy = ub.Next(&y);
    if (!hx || !hy) return !hx && hy;
    if (x != y) return x < y;
  }
}

}  // namespace fernwick::pageadmission
