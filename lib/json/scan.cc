// The scan follows the reader's grammar step by step, with the reader's
// error texts and offsets, but keeps nothing of what it passes over.
#include "lib/json/scan.h"

#include <cstring>

#include <fmt/format.h>

#include "lib/json/number_text.h"
#include "lib/json/read_value_at.h"
#include "lib/json/utf8_scan.h"

namespace json {
namespace {

inline bool IsJsonSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

class Scanner {
 public:
  Scanner(std::string_view text, const ReadOptions& opts)
      : begin_(reinterpret_cast<const unsigned char*>(text.data())), p_(begin_), end_(begin_ + text.size()), opts_(opts) {}

  base::Result<Kind> Top(detail::MemberFn fn, void* visit) {
    SkipSpace();
    Kind kind = Kind::kNull;
    bool ok;
    if (p_ < end_ && *p_ == '{') {
      kind = Kind::kObject;
      ok = Object(fn, visit);
    } else {
      ok = Value(&kind, nullptr);
    }
    if (ok) {
      SkipSpace();
      if (p_ != end_) ok = FailChar(p_, "after top-level value");
    }
    if (!ok) return base::Fail(base::Error(fmt::format("{} at offset {}", err_msg_, err_offset_), err_code_));
    return kind;
  }

 private:
  void SkipSpace() {
    while (p_ < end_ && IsJsonSpace(*p_)) p_++;
  }
  bool Fail(const unsigned char* at, std::string msg, std::string_view code = base::kInvalid) {
    err_offset_ = static_cast<size_t>(at - begin_);
    err_msg_ = std::move(msg);
    err_code_ = code;
    return false;
  }
  bool FailChar(const unsigned char* at, std::string_view context) {
    if (at >= end_) return Fail(at, "json: unexpected end of JSON input");
    return Fail(at, fmt::format("json: invalid character {} {}", QuoteChar(*at), context));
  }

  bool Value(Kind* kind, bool* plain) {
    if (p_ >= end_) return Fail(p_, "json: unexpected end of JSON input");
    switch (*p_) {
      case '"':
        *kind = Kind::kString;
        return String(plain);
      case '{':
        *kind = Kind::kObject;
        return Object(nullptr, nullptr);
      case '[':
        *kind = Kind::kArray;
        return Array();
      case 't':
        *kind = Kind::kBool;
        return Literal("true");
      case 'f':
        *kind = Kind::kBool;
        return Literal("false");
      case 'n':
        *kind = Kind::kNull;
        return Literal("null");
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          *kind = Kind::kNumber;
          const char* bad = nullptr;
          bool integer = false;
          const char* e = ScanNumber(reinterpret_cast<const char*>(p_), reinterpret_cast<const char*>(end_), &bad,
                                     &integer);
          if (!e) return FailChar(reinterpret_cast<const unsigned char*>(bad), "in numeric literal");
          p_ = reinterpret_cast<const unsigned char*>(e);
          return true;
        }
        return FailChar(p_, "looking for beginning of value");
    }
  }

  bool Literal(std::string_view word) {
    const unsigned char* q = p_ + 1;
    for (size_t i = 1; i < word.size(); i++, q++) {
      if (q >= end_) return Fail(q, "json: unexpected end of JSON input");
      if (*q != static_cast<unsigned char>(word[i])) {
        return Fail(q, fmt::format("json: invalid character {} in literal {} (expecting '{}')", QuoteChar(*q), word,
                                   word[i]));
      }
    }
    p_ = q;
    return true;
  }

  // p_ at the opening quote; *plain (when asked) tells that the bytes
  // between the quotes are the string.
  bool String(bool* plain) {
    bool is_plain = true;
    const unsigned char* q = p_ + 1;
    for (;;) {
      // Eight bytes at a time up to the first that needs a look.
      while (end_ - q >= 8) {
        uint64_t w;
        std::memcpy(&w, q, 8);
        if (uint64_t m = SpecialMask(w)) {
          q += __builtin_ctzll(m) / 8;
          break;
        }
        q += 8;
      }
      while (q < end_ && *q != '"' && *q != '\\' && *q >= 0x20 && *q < 0x80) q++;
      if (q >= end_) return Fail(q, "json: unexpected end of JSON input");
      unsigned char c = *q;
      if (c == '"') {
        p_ = q + 1;
        if (plain) *plain = is_plain;
        return true;
      }
      if (c < 0x20) return FailChar(q, "in string literal");
      if (c >= 0x80) {
        if (size_t n = Utf8SeqLen(q, end_)) {
          q += n;
          continue;
        }
        if (opts_.invalid_utf8 == InvalidUtf8::kRefuse) return Fail(q, "json: invalid UTF-8 in string");
        if (opts_.invalid_utf8 == InvalidUtf8::kReplace) is_plain = false;
        q++;
        continue;
      }
      is_plain = false;
      q++;
      if (q >= end_) return Fail(q, "json: unexpected end of JSON input");
      switch (*q) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          q++;
          continue;
        case 'u':
          break;
        default:
          return FailChar(q, "in string escape code");
      }
      uint32_t cp = 0;
      if (!Hex4(q + 1, &cp)) return false;
      q += 5;
      if (cp >= 0xD800 && cp < 0xDC00 && end_ - q >= 6 && q[0] == '\\' && q[1] == 'u') {
        uint32_t lo = 0;
        if (!Hex4(q + 2, &lo)) return false;
        if (lo >= 0xDC00 && lo < 0xE000) q += 6;
      }
    }
  }

  bool Hex4(const unsigned char* at, uint32_t* cp) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
      if (at + i >= end_) return Fail(at + i, "json: unexpected end of JSON input");
      unsigned char c = at[i];
      if (!IsHex(c)) return FailChar(at + i, "in \\u hexadecimal character escape");
      v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    *cp = v;
    return true;
  }

  bool Array() {
    const unsigned char* open = p_;
    if (++depth_ > opts_.max_depth) return Fail(open, "json: exceeded max depth", base::kTooLarge);
    p_++;
    SkipSpace();
    if (p_ < end_ && *p_ == ']') {
      p_++;
      depth_--;
      return true;
    }
    for (bool more = true; more;) {
      Kind k;
      if (!Value(&k, nullptr) || !AfterElement(']', "after array element", &more)) return false;
    }
    return true;
  }

  // After an element of a container that close ends: past the comma (and
  // the space after it) with *more set, or past close with *more clear and
  // the container's depth given back.
  bool AfterElement(unsigned char close, std::string_view context, bool* more) {
    SkipSpace();
    if (p_ >= end_) return Fail(p_, "json: unexpected end of JSON input");
    if (*p_ == ',') {
      p_++;
      SkipSpace();
      *more = true;
      return true;
    }
    if (*p_ == close) {
      p_++;
      depth_--;
      *more = false;
      return true;
    }
    return FailChar(p_, context);
  }

  // With fn, each member goes to it.
  bool Object(detail::MemberFn fn, void* visit) {
    const unsigned char* open = p_;
    if (++depth_ > opts_.max_depth) return Fail(open, "json: exceeded max depth", base::kTooLarge);
    p_++;
    SkipSpace();
    if (p_ < end_ && *p_ == '}') {
      p_++;
      depth_--;
      return true;
    }
    for (bool more = true; more;) {
      if (p_ >= end_) return Fail(p_, "json: unexpected end of JSON input");
      if (*p_ != '"') return FailChar(p_, "looking for beginning of object key string");
      ScannedMember m;
      const unsigned char* key = p_;
      if (!String(&m.key_plain)) return false;
      m.key = Text(key + 1, p_ - 1);
      SkipSpace();
      if (p_ >= end_) return Fail(p_, "json: unexpected end of JSON input");
      if (*p_ != ':') return FailChar(p_, "after object key");
      p_++;
      SkipSpace();
      const unsigned char* value = p_;
      if (!Value(&m.kind, &m.value_plain)) return false;
      if (fn) {
        m.value = Text(value, p_);
        fn(visit, m);
      }
      if (!AfterElement('}', "after object key:value pair", &more)) return false;
    }
    return true;
  }

  static std::string_view Text(const unsigned char* from, const unsigned char* to) {
    return std::string_view(reinterpret_cast<const char*>(from), static_cast<size_t>(to - from));
  }

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  const ReadOptions& opts_;
  size_t depth_ = 0;
  size_t err_offset_ = 0;
  std::string err_msg_;
  std::string_view err_code_;
};

}  // namespace

namespace detail {

base::Result<Kind> ScanTopLevel(std::string_view text, const ReadOptions& opts, MemberFn fn, void* visit) {
  if (text.size() > opts.max_bytes) {
    return base::Fail(fmt::format("json: input of {} bytes exceeds the limit of {} bytes at offset {}", text.size(),
                                  opts.max_bytes, opts.max_bytes),
                      base::kTooLarge);
  }
  return Scanner(text, opts).Top(fn, visit);
}

}  // namespace detail

base::Result<std::string> DecodeStringToken(std::string_view token, const ReadOptions& opts) {
  size_t end = 0;
  Value v = TRY(ReadValueAt(token, 0, opts, &end));
  if (!v.IsString() || end != token.size()) return base::Fail("json: not one string token", base::kInvalid);
  return std::move(v.string());
}

}  // namespace json
