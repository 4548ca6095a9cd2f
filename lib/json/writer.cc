#include "lib/json/writer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/json/format_double.h"
#include "lib/json/key_order.h"
#include "lib/json/utf8_scan.h"

namespace json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Per-byte action of the string escaper: 0 = copy, 1 = escape, 2 = UTF-8 lead
// or stray byte (checked as a sequence).
struct EscapeTable {
  uint8_t act[256];
  constexpr EscapeTable(bool html) : act{} {
    for (int c = 0; c < 0x20; c++) act[c] = 1;
    act[static_cast<int>('"')] = 1;
    act[static_cast<int>('\\')] = 1;
    if (html) {
      act[static_cast<int>('<')] = 1;
      act[static_cast<int>('>')] = 1;
      act[static_cast<int>('&')] = 1;
    }
    for (int c = 0x80; c < 0x100; c++) act[c] = 2;
  }
};
constexpr EscapeTable kPlain(false);
constexpr EscapeTable kHtml(true);

// Writes the escape of c (a short form where JSON has one, else \u00XX).
constexpr char* WriteEscape(char* d, unsigned char c) {
  char e = 0;
  switch (c) {
    case '"': e = '"'; break;
    case '\\': e = '\\'; break;
    case '\b': e = 'b'; break;
    case '\f': e = 'f'; break;
    case '\n': e = 'n'; break;
    case '\r': e = 'r'; break;
    case '\t': e = 't'; break;
  }
  d[0] = '\\';
  if (e) {
    d[1] = e;
    return d + 2;
  }
  d[1] = 'u';
  d[2] = '0';
  d[3] = '0';
  d[4] = kHex[c >> 4];
  d[5] = kHex[c & 15];
  return d + 6;
}

// What the escaper writes for each byte below 0x80 (the byte itself or its
// escape, len bytes of text); len 0 for the bytes from 0x80, which are read
// as UTF-8 sequences.
struct EscapeText {
  char text[8];
  uint8_t len;
};
struct EscapeTexts {
  EscapeText of[256];
  constexpr EscapeTexts(const EscapeTable& t) : of{} {
    for (int c = 0; c < 256; c++) {
      EscapeText& e = of[c];
      if (t.act[c] == 0) {
        e.text[0] = static_cast<char>(c);
        e.len = 1;
        continue;
      }
      if (t.act[c] == 2) continue;
      e.len = static_cast<uint8_t>(WriteEscape(e.text, static_cast<unsigned char>(c)) - e.text);
    }
  }
};
constexpr EscapeTexts kPlainText(kPlain);
constexpr EscapeTexts kHtmlText(kHtml);

// True when some key of o is an array index (and script order differs from
// insertion order).
bool HasIndexKey(const Object& o) {
  for (const Member& m : o) {
    if (!m.key.empty() && m.key[0] >= '0' && m.key[0] <= '9' && IsArrayIndex(m.key)) return true;
  }
  return false;
}

class Writer {
 public:
  Writer(std::string* out, const WriteOptions& opts) : out_(out), opts_(opts) {}

  base::Status Write(const Value& v, size_t depth) {
    switch (v.kind()) {
      case Kind::kNull: out_->append("null"); return base::Ok();
      case Kind::kBool: out_->append(v.bool_value() ? "true" : "false"); return base::Ok();
      case Kind::kNumber: return WriteNumber(v.number());
      case Kind::kString:
        AppendQuoted(out_, v.string(), opts_.style, opts_.escape_html);
        return base::Ok();
      case Kind::kArray: return WriteArray(v.array(), depth);
      case Kind::kObject: return WriteObject(v.object(), depth);
    }
    return base::Ok();
  }

 private:
  base::Status WriteNumber(const Number& n) {
    double d = n.value();
    if (n.has_text() && (!opts_.reformat_numbers || !std::isfinite(d))) {
      out_->append(n.text());
      return base::Ok();
    }
    return AppendDouble(out_, d, opts_.style);
  }

  void NewLine(size_t depth) {
    out_->push_back('\n');
    out_->append(opts_.prefix);
    for (size_t i = 0; i < depth; i++) out_->append(opts_.indent);
  }

  base::Status WriteArray(const Array& a, size_t depth) {
    if (a.empty()) {
      out_->append("[]");
      return base::Ok();
    }
    bool pretty = !opts_.indent.empty();
    out_->push_back('[');
    for (size_t i = 0; i < a.size(); i++) {
      if (i) out_->push_back(',');
      if (pretty) NewLine(depth + 1);
      TRY(Write(a[i], depth + 1));
    }
    if (pretty) NewLine(depth);
    out_->push_back(']');
    return base::Ok();
  }

  base::Status WriteMember(const Member& m, size_t depth, bool first) {
    if (!first) out_->push_back(',');
    bool pretty = !opts_.indent.empty();
    if (pretty) NewLine(depth + 1);
    AppendQuoted(out_, m.key, opts_.style, opts_.escape_html);
    out_->push_back(':');
    if (pretty) out_->push_back(' ');
    return Write(m.value, depth + 1);
  }

  base::Status WriteObject(const Object& o, size_t depth) {
    if (o.empty()) {
      out_->append("{}");
      return base::Ok();
    }
    out_->push_back('{');
    const auto& ms = o.members();
    if (opts_.key_order == KeyOrder::kInsertion ||
        (opts_.key_order == KeyOrder::kScript && !HasIndexKey(o))) {
      for (size_t i = 0; i < ms.size(); i++) TRY(WriteMember(ms[i], depth, i == 0));
    } else {
      std::vector<size_t> order =
          opts_.key_order == KeyOrder::kSorted ? SortedKeyOrder(o) : ScriptKeyOrder(o);
      for (size_t i = 0; i < order.size(); i++) TRY(WriteMember(ms[order[i]], depth, i == 0));
    }
    if (!opts_.indent.empty()) NewLine(depth);
    out_->push_back('}');
    return base::Ok();
  }

  std::string* out_;
  const WriteOptions& opts_;
};

}  // namespace

WriteOptions GoOptions() { return WriteOptions{}; }

WriteOptions GoNoHtmlOptions() {
  WriteOptions o;
  o.escape_html = false;
  return o;
}

WriteOptions GoIndentOptions() {
  WriteOptions o;
  o.indent = "  ";
  return o;
}

WriteOptions ScriptOptions() {
  WriteOptions o;
  o.style = Style::kScript;
  o.key_order = KeyOrder::kScript;
  o.escape_html = false;
  return o;
}

base::Status Append(std::string* out, const Value& v, const WriteOptions& opts) {
  Writer w(out, opts);
  TRY(w.Write(v, 0));
  if (opts.trailing_newline) out->push_back('\n');
  return base::Ok();
}

// The hint of one value, without the writer's working room.
static size_t TreeHint(const Value& v) {
  auto text = [](size_t n) { return n + n / 8 + 8; };
  switch (v.kind()) {
    case Kind::kString: return text(v.string().size());
    case Kind::kArray: {
      size_t n = 2;
      for (const Value& e : v.array()) n += TreeHint(e) + 1;
      return n;
    }
    case Kind::kObject: {
      size_t n = 2;
      for (const Member& m : v.object()) n += text(m.key.size()) + TreeHint(m.value) + 2;
      return n;
    }
    default: return 24;
  }
}

size_t WrittenSizeHint(const Value& v) {
  // AppendQuoted writes a piece of a string only where the worst case of
  // its escapes (six bytes each) fits; this much room beyond the text lets
  // it always take pieces of its smallest size.
  constexpr size_t kWorkingRoom = 6 * (256 + 4) + 64;
  return TreeHint(v) + kWorkingRoom;
}

base::Result<std::string> Write(const Value& v, const WriteOptions& opts) {
  std::string out;
  TRY(Append(&out, v, opts));
  return out;
}

std::string WriteScript(const Value& v, const WriteOptions& opts) {
  WriteOptions o = opts;
  o.style = Style::kScript;
  std::string out;
  (void)Append(&out, v, o);  // script style cannot fail
  return out;
}

// The bytes of the 16 at p that the escape table acts on (below 0x20, '"',
// '\\', 0x80 and above, and with html "<", ">" and "&"), one bit each. A
// signed compare below 0x20 takes the control bytes and every byte from
// 0x80 at once.
static inline int QuietMask(const unsigned char* p, bool html) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i m = _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)),
                           _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))));
  if (html) {
    const __m128i lt = _mm_cmpeq_epi8(x, _mm_set1_epi8('<')), gt = _mm_cmpeq_epi8(x, _mm_set1_epi8('>'));
    m = _mm_or_si128(m, _mm_or_si128(lt, _mm_or_si128(gt, _mm_cmpeq_epi8(x, _mm_set1_epi8('&')))));
  }
  return _mm_movemask_epi8(m);
}

std::string Quoted(std::string_view text, bool escape_html) {
  std::string out;
  AppendQuoted(&out, text, Style::kGo, escape_html);
  return out;
}

// Writes the escape of byte c (one the escape table acts on) at d; answers
// the end. Quote, backslash and five control bytes have short forms; the
// others (and "<", ">", "&") are written \u00XX.

void AppendQuoted(std::string* out, std::string_view text, Style style, bool escape_html) {
  const bool go = style == Style::kGo;
  const bool html = go && escape_html;
  const uint8_t* act = html ? kHtml.act : kPlain.act;
  const EscapeText* written = html ? kHtmlText.of : kPlainText.of;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  // Room for the text and a few escapes; grown when they are more.
  out->reserve(out->size() + text.size() + text.size() / 8 + 2);
  out->push_back('"');
  // Written straight into the string's spare room, a piece of the text at a
  // time: a byte writes at most 6 bytes, and a UTF-8 sequence begun inside
  // the piece may end up to 3 bytes past it.
  constexpr size_t kMinPiece = 256;
  while (p < end) {
    const size_t left = static_cast<size_t>(end - p);
    const size_t room = out->capacity() - out->size();
    size_t piece = room / 6 > 4 ? room / 6 - 4 : 0;
    if (piece < left && piece < kMinPiece) {
      // At least doubled, so a text dense with escapes (markup) is moved
      // to new room once or twice, not at every piece.
      out->reserve(std::max(out->capacity() * 2, out->size() + left + left / 8 + (kMinPiece + 4) * 6));
      continue;
    }
    piece = std::min(piece, left);
    const unsigned char* const stop = p + piece;
    const size_t old = out->size();
    out->resize_and_overwrite(old + (piece + 4) * 6, [&](char* buf, size_t) {
      char* d = buf + old;
      while (p < stop) {
        if (stop - p >= 16) {
          // Sixteen bytes that need nothing are copied at once; sixteen
          // that hold an escape (a page's markup has one every few bytes)
          // are written byte by byte from the table, with no branch on
          // what each byte is, up to a byte of 0x80 or above. The room
          // holds the table's 8-byte stores: d stays within 6 bytes per
          // byte read, and the room has 24 to spare.
          if (QuietMask(p, html) == 0) {
            std::memcpy(d, p, 16);
            p += 16;
            d += 16;
            continue;
          }
          const unsigned char* const block_end = p + 16;
          while (p < block_end) {
            const EscapeText& e = written[*p];
            if (e.len == 0) break;
            std::memcpy(d, e.text, 8);
            d += e.len;
            ++p;
          }
          if (p == block_end) continue;
        } else {
          while (p < stop && act[*p] == 0) *d++ = static_cast<char>(*p++);
          if (p >= stop) break;
        }
        if (act[*p] == 1) {
          d = WriteEscape(d, *p);
          p++;
          continue;
        }
        const size_t n = Utf8SeqLen(p, end);
        if (n == 0) {
          // Each byte that is not part of valid UTF-8 stands for U+FFFD.
          const std::string_view r = go ? std::string_view("\\ufffd") : std::string_view("\xEF\xBF\xBD");
          std::memcpy(d, r.data(), r.size());
          d += r.size();
          p++;
          continue;
        }
        if (go && n == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
          std::memcpy(d, p[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
          d += 6;
        } else {
          std::memcpy(d, p, n);
          d += n;
        }
        p += n;
      }
      return static_cast<size_t>(d - buf);
    });
  }
  out->push_back('"');
}

base::Status AppendDouble(std::string* out, double d, Style style) {
  if (!std::isfinite(d)) {
    if (style == Style::kScript) {
      out->append("null");
      return base::Ok();
    }
    std::string_view name = std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf");
    return base::Fail(fmt::format("json: unsupported value: {}", name), base::kInvalid);
  }
  AppendFiniteDouble(out, d, style == Style::kGo);
  return base::Ok();
}

std::string ScriptNumberText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  std::string s;
  AppendFiniteDouble(&s, d, false);
  return s;
}

}  // namespace json
