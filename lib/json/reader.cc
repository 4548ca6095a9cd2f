// Single-pass recursive-descent reader. Values are built in place (an array
// grows its last element and the parser fills it; object members collect in
// a reused per-depth list and move once into an exactly sized object),
// strings are copied in runs found sixteen bytes at a time, and only escapes
// and non-ASCII bytes are looked at one by one.
#include "lib/json/reader.h"

#include <emmintrin.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>

#include "lib/json/number_text.h"
#include "lib/json/read_value_at.h"
#include "lib/json/utf8_scan.h"

namespace json {
namespace {

// Objects with more members than this stop collecting in scratch lists.
constexpr size_t kSmallObject = 32;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

inline bool IsSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline void AppendUtf8(std::string& out, uint32_t cp) {
  char buf[4];
  size_t n;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

inline int HexVal(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Past the bytes a string holds as they are: the first '"', '\\', control
// byte or byte from 0x80, or end. A signed compare below 0x20 takes the
// control bytes and every byte from 0x80 at once.
inline const unsigned char* SkipPlain(const unsigned char* p, const unsigned char* end) {
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i m =
        _mm_or_si128(_mm_cmplt_epi8(x, space), _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
    if (const int mask = _mm_movemask_epi8(m); mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  while (p < end && *p != '"' && *p != '\\' && *p >= 0x20 && *p < 0x80) p++;
  return p;
}

// The closing quote of a string whose text begins at start (the first
// '"' after an even run of backslashes, or not after any), or end. The
// decoded text is about as long as what lies before it.
inline const unsigned char* ClosingQuote(const unsigned char* start, const unsigned char* end) {
  for (const unsigned char* q = start; q < end;) {
    const void* found = std::memchr(q, '"', static_cast<size_t>(end - q));
    if (!found) return end;
    const unsigned char* quote = static_cast<const unsigned char*>(found);
    size_t backslashes = 0;
    while (quote - backslashes > start && quote[-1 - static_cast<ptrdiff_t>(backslashes)] == '\\') backslashes++;
    if (backslashes % 2 == 0) return quote;
    q = quote + 1;
  }
  return end;
}

class Parser {
 public:
  Parser(std::string_view text, const ReadOptions& opts)
      : begin_(reinterpret_cast<const unsigned char*>(text.data())),
        p_(begin_),
        end_(begin_ + text.size()),
        opts_(opts) {}

  bool ParseValue(Value& out);
  void Seek(size_t pos) { p_ = begin_ + pos; }
  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) p_++;
  }
  bool AtEnd() const { return p_ == end_; }
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }

  // Records an error at p (first error wins) and returns false.
  bool Fail(const unsigned char* at, std::string msg, std::string_view code = base::kInvalid) {
    if (!failed_) {
      failed_ = true;
      err_offset_ = static_cast<size_t>(at - begin_);
      err_msg_ = std::move(msg);
      err_code_ = code;
    }
    return false;
  }
  bool FailChar(const unsigned char* at, std::string_view context) {
    if (at >= end_) return Fail(at, "json: unexpected end of JSON input");
    return Fail(at, fmt::format("json: invalid character {} {}", QuoteChar(*at), context));
  }
  base::Error TakeError() const {
    return base::Error(fmt::format("{} at offset {}", err_msg_, err_offset_), err_code_);
  }
  size_t err_offset() const { return err_offset_; }

 private:
  bool ParseString(std::string& out);
  bool ParseStringSlow(std::string& out);
  bool ParseNumber(Value& out);
  bool ParseArray(Value& out);
  bool ParseObject(Value& out);
  bool ParseLiteral(std::string_view word);

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  const ReadOptions& opts_;
  size_t depth_ = 0;
  // Per-depth scratch lists of the objects being read (index depth - 1); a
  // std::deque so deeper levels never move shallower ones.
  std::deque<std::vector<Member>> obj_scratch_;
  bool failed_ = false;
  size_t err_offset_ = 0;
  std::string err_msg_;
  std::string_view err_code_;
};

bool Parser::ParseLiteral(std::string_view word) {
  // The first byte has been matched by the caller.
  const unsigned char* q = p_ + 1;
  for (size_t i = 1; i < word.size(); i++, q++) {
    if (q >= end_) return Fail(q, "json: unexpected end of JSON input");
    if (*q != static_cast<unsigned char>(word[i])) {
      return Fail(q, fmt::format("json: invalid character {} in literal {} (expecting '{}')",
                                 QuoteChar(*q), word, word[i]));
    }
  }
  p_ = q;
  return true;
}

bool Parser::ParseValue(Value& out) {
  if (p_ >= end_) return Fail(p_, "json: unexpected end of JSON input");
  switch (*p_) {
    case '"': {
      out = Value(std::string());
      return ParseString(out.string());
    }
    case '{': return ParseObject(out);
    case '[': return ParseArray(out);
    case 't':
      if (!ParseLiteral("true")) return false;
      out = Value(true);
      return true;
    case 'f':
      if (!ParseLiteral("false")) return false;
      out = Value(false);
      return true;
    case 'n':
      if (!ParseLiteral("null")) return false;
      out = Value();
      return true;
    default:
      if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return ParseNumber(out);
      return FailChar(p_, "looking for beginning of value");
  }
}

bool Parser::ParseNumber(Value& out) {
  const char* start = reinterpret_cast<const char*>(p_);
  const char* bad = nullptr;
  bool integer = false;
  const char* e = ScanNumber(start, reinterpret_cast<const char*>(end_), &bad, &integer);
  if (!e) return FailChar(reinterpret_cast<const unsigned char*>(bad), "in numeric literal");
  size_t len = static_cast<size_t>(e - start);
  double d;
  // Short integers convert exactly by hand; everything else by from_chars.
  if (integer && len <= 16) {
    const char* q = start;
    bool neg = *q == '-';
    if (neg) q++;
    int64_t acc = 0;
    for (; q < e; q++) acc = acc * 10 + (*q - '0');
    d = neg ? -static_cast<double>(acc) : static_cast<double>(acc);
  } else {
    d = NumberTextToDouble(std::string_view(start, len));
  }
  if (opts_.keep_number_text || !std::isfinite(d)) {
    out = Value(Number::FromCheckedText(std::string(start, len), d));
  } else {
    out = Value(d);
  }
  p_ = reinterpret_cast<const unsigned char*>(e);
  return true;
}

bool Parser::ParseString(std::string& out) {
  // p_ is at the opening quote.
  const unsigned char* start = ++p_;
  const unsigned char* q = SkipPlain(start, end_);
  if (q < end_ && *q == '"') {
    out.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(q - start));
    p_ = q + 1;
    return true;
  }
  // Escapes ahead: the text is built in one buffer of about its size
  // instead of one that grows (and is copied) as the escapes are decoded.
  out.reserve(static_cast<size_t>(ClosingQuote(q, end_) - start));
  out.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(q - start));
  p_ = q;
  return ParseStringSlow(out);
}

bool Parser::ParseStringSlow(std::string& out) {
  const unsigned char* q = p_;
  for (;;) {
    // Copy a run of plain bytes.
    const unsigned char* run = q;
    q = SkipPlain(q, end_);
    if (q > run) out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(q - run));
    if (q >= end_) return Fail(q, "json: unexpected end of JSON input");
    unsigned char c = *q;
    if (c == '"') {
      p_ = q + 1;
      return true;
    }
    if (c < 0x20) return FailChar(q, "in string literal");
    if (c >= 0x80) {
      size_t n = Utf8SeqLen(q, end_);
      if (n) {
        out.append(reinterpret_cast<const char*>(q), n);
        q += n;
        continue;
      }
      switch (opts_.invalid_utf8) {
        case InvalidUtf8::kReplace: out.append(kReplacement); break;
        case InvalidUtf8::kKeep: out.push_back(static_cast<char>(c)); break;
        case InvalidUtf8::kRefuse: return Fail(q, "json: invalid UTF-8 in string");
      }
      q++;
      continue;
    }
    // Backslash escape.
    const unsigned char* esc = q;
    q++;
    if (q >= end_) return Fail(q, "json: unexpected end of JSON input");
    switch (*q) {
      case '"': out.push_back('"'); q++; continue;
      case '\\': out.push_back('\\'); q++; continue;
      case '/': out.push_back('/'); q++; continue;
      case 'b': out.push_back('\b'); q++; continue;
      case 'f': out.push_back('\f'); q++; continue;
      case 'n': out.push_back('\n'); q++; continue;
      case 'r': out.push_back('\r'); q++; continue;
      case 't': out.push_back('\t'); q++; continue;
      case 'u': break;
      default: return FailChar(q, "in string escape code");
    }
    (void)esc;
    auto read_hex4 = [&](const unsigned char* at, uint32_t* cp) -> bool {
      uint32_t v = 0;
      for (int i = 0; i < 4; i++) {
        if (at + i >= end_) return Fail(at + i, "json: unexpected end of JSON input");
        int h = HexVal(at[i]);
        if (h < 0) return FailChar(at + i, "in \\u hexadecimal character escape");
        v = v * 16 + static_cast<uint32_t>(h);
      }
      *cp = v;
      return true;
    };
    uint32_t cp = 0;
    if (!read_hex4(q + 1, &cp)) return false;
    q += 5;
    if (cp >= 0xD800 && cp < 0xDC00) {
      // A high surrogate pairs only with an immediately following \u low
      // surrogate; otherwise it stands alone and becomes U+FFFD.
      uint32_t lo = 0;
      if (end_ - q >= 6 && q[0] == '\\' && q[1] == 'u') {
        if (!read_hex4(q + 2, &lo)) return false;
        if (lo >= 0xDC00 && lo < 0xE000) {
          AppendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
          q += 6;
          continue;
        }
      }
      out.append(kReplacement);
      continue;
    }
    if (cp >= 0xDC00 && cp < 0xE000) {
      out.append(kReplacement);
      continue;
    }
    AppendUtf8(out, cp);
  }
}

bool Parser::ParseArray(Value& out) {
  const unsigned char* open = p_;
  if (++depth_ > opts_.max_depth) return Fail(open, "json: exceeded max depth", base::kTooLarge);
  p_++;
  SkipSpace();
  if (p_ < end_ && *p_ == ']') {
    p_++;
    depth_--;
    out = Value(Array());
    return true;
  }
  out = Value(Array());
  Array& a = out.array();
  for (;;) {
    a.emplace_back();
    if (!ParseValue(a.back())) return false;
    SkipSpace();
    if (p_ >= end_) return Fail(p_, "json: unexpected end of JSON input");
    if (*p_ == ',') {
      p_++;
      SkipSpace();
      continue;
    }
    if (*p_ == ']') {
      p_++;
      depth_--;
      return true;
    }
    return FailChar(p_, "after array element");
  }
}

bool Parser::ParseObject(Value& out) {
  const unsigned char* open = p_;
  if (++depth_ > opts_.max_depth) return Fail(open, "json: exceeded max depth", base::kTooLarge);
  p_++;
  SkipSpace();
  if (p_ < end_ && *p_ == '}') {
    p_++;
    depth_--;
    out = Value(Object());
    return true;
  }
  // Members of small objects collect in this depth's scratch list (a repeated
  // key is found by a linear scan); an object that grows large moves into an
  // Object, whose hash index then finds repeated keys.
  if (obj_scratch_.size() < depth_) obj_scratch_.resize(depth_);
  std::vector<Member>& sc = obj_scratch_[depth_ - 1];
  sc.clear();
  Object big;
  bool is_big = false;
  std::string key;
  for (;;) {
    if (p_ >= end_) return Fail(p_, "json: unexpected end of JSON input");
    if (*p_ != '"') return FailChar(p_, "looking for beginning of object key string");
    if (!is_big && sc.size() >= kSmallObject) {
      big = Object::Adopt(std::vector<Member>(std::make_move_iterator(sc.begin()),
                                              std::make_move_iterator(sc.end())));
      sc.clear();
      is_big = true;
    }
    std::string& k = is_big ? key : sc.emplace_back().key;
    if (!ParseString(k)) return false;
    SkipSpace();
    if (p_ >= end_) return Fail(p_, "json: unexpected end of JSON input");
    if (*p_ != ':') return FailChar(p_, "after object key");
    p_++;
    SkipSpace();
    // A repeated key keeps its first place and takes the last value.
    Value* slot;
    if (is_big) {
      slot = &big.Set(std::move(key), Value());
    } else {
      slot = &sc.back().value;
      for (size_t i = 0; i + 1 < sc.size(); i++) {
        if (sc[i].key == k) {
          sc.pop_back();
          slot = &sc[i].value;
          break;
        }
      }
    }
    if (!ParseValue(*slot)) return false;
    SkipSpace();
    if (p_ >= end_) return Fail(p_, "json: unexpected end of JSON input");
    if (*p_ == ',') {
      p_++;
      SkipSpace();
      continue;
    }
    if (*p_ == '}') {
      p_++;
      depth_--;
      if (is_big) {
        out = Value(std::move(big));
      } else {
        out = Value(Object::Adopt(std::vector<Member>(std::make_move_iterator(sc.begin()),
                                                      std::make_move_iterator(sc.end()))));
        sc.clear();
      }
      return true;
    }
    return FailChar(p_, "after object key:value pair");
  }
}

base::Status CheckSize(std::string_view text, const ReadOptions& opts, ReadInfo* info) {
  if (text.size() > opts.max_bytes) {
    if (info) info->offset = opts.max_bytes;
    return base::Fail(fmt::format("json: input of {} bytes exceeds the limit of {} bytes at offset {}",
                                  text.size(), opts.max_bytes, opts.max_bytes),
                      base::kTooLarge);
  }
  return base::Ok();
}

}  // namespace

std::string QuoteChar(unsigned char c) {
  switch (c) {
    case '\'': return "'\\''";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\\': return "'\\\\'";
  }
  if (c >= 0x20 && c < 0x7f) return fmt::format("'{}'", static_cast<char>(c));
  return fmt::format("'\\x{:02x}'", c);
}

base::Result<Value> ReadValueAt(std::string_view text, size_t pos, const ReadOptions& opts,
                                size_t* end) {
  Parser ps(text, opts);
  ps.Seek(pos);
  Value v;
  if (!ps.ParseValue(v)) return base::Fail(ps.TakeError());
  *end = ps.offset();
  return v;
}

base::Result<Value> Read(std::string_view text, const ReadOptions& opts, ReadInfo* info) {
  TRY(CheckSize(text, opts, info));
  Parser ps(text, opts);
  Value v;
  ps.SkipSpace();
  bool ok = ps.ParseValue(v);
  if (ok) {
    ps.SkipSpace();
    if (!ps.AtEnd()) {
      const unsigned char* at = reinterpret_cast<const unsigned char*>(text.data()) + ps.offset();
      ok = ps.FailChar(at, "after top-level value");
    }
  }
  if (!ok) {
    if (info) info->offset = ps.err_offset();
    return base::Fail(ps.TakeError());
  }
  if (info) info->offset = ps.offset();
  return v;
}

base::Result<Value> ReadPrefix(std::string_view text, const ReadOptions& opts, ReadInfo* info) {
  Parser ps(text, opts);
  ps.SkipSpace();
  if (ps.AtEnd()) {
    if (info) info->offset = ps.offset();
    return base::Fail(fmt::format("json: no value before end of input at offset {}", ps.offset()),
                      base::kEOF);
  }
  // The size limit applies to the bytes the value may span.
  if (text.size() - ps.offset() > opts.max_bytes) {
    ReadOptions bounded = opts;
    std::string_view window = text.substr(0, ps.offset() + opts.max_bytes);
    Parser bp(window, bounded);
    bp.SkipSpace();
    Value v;
    if (bp.ParseValue(v)) {
      if (info) info->offset = bp.offset();
      return v;
    }
    if (info) info->offset = bp.err_offset();
    if (bp.err_offset() >= window.size()) {
      return base::Fail(fmt::format("json: value exceeds the limit of {} bytes at offset {}",
                                    opts.max_bytes, window.size()),
                        base::kTooLarge);
    }
    return base::Fail(bp.TakeError());
  }
  Value v;
  if (!ps.ParseValue(v)) {
    if (info) info->offset = ps.err_offset();
    return base::Fail(ps.TakeError());
  }
  if (info) info->offset = ps.offset();
  return v;
}

bool Valid(std::string_view text, const ReadOptions& opts) { return Read(text, opts).has_value(); }

}  // namespace json
