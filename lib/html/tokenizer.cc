#include "lib/html/tokenizer.h"

#include <cstdint>
#include <cstring>

#include "lib/html/entities.h"

namespace html {
namespace {

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsAlpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// A word with a 0x80 bit in each byte of w equal to b (and perhaps in the
// byte after such a byte: a hint to look closer, never a miss).
inline uint64_t BytesEqual(uint64_t w, unsigned char b) {
  uint64_t x = w ^ (0x0101010101010101ULL * b);
  return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

// Appends raw input text to out as the tokenizer delivers it: CR LF and CR
// become LF, NUL becomes U+FFFD when nul_to_fffd, and character references are
// decoded when refs.
void AppendText(std::string* out, std::string_view raw, bool refs, bool in_attribute, bool nul_to_fffd) {
  size_t i = 0, n = raw.size();
  while (i < n) {
    size_t j = i;
    // Eight bytes at a time while none of them may need a look.
    while (j + 8 <= n) {
      uint64_t w;
      memcpy(&w, raw.data() + j, 8);
      if (BytesEqual(w, '\r') | (refs ? BytesEqual(w, '&') : 0) | (nul_to_fffd ? BytesEqual(w, 0) : 0)) break;
      j += 8;
    }
    while (j < n) {
      char c = raw[j];
      if (c == '\r' || (c == '&' && refs) || (c == '\0' && nul_to_fffd)) break;
      j++;
    }
    out->append(raw.data() + i, j - i);
    if (j == n) break;
    char c = raw[j];
    if (c == '\r') {
      out->push_back('\n');
      j++;
      if (j < n && raw[j] == '\n') j++;
    } else if (c == '\0') {
      out->append(kReplacement);
      j++;
    } else {
      size_t used = DecodeCharRef(raw.substr(j), in_attribute, out);
      if (used == 0) {
        out->push_back('&');
        used = 1;
      }
      j += used;
    }
    i = j;
  }
}

// Lower-cased name with NUL as U+FFFD.
void AppendName(std::string* out, std::string_view raw) {
  const size_t old = out->size();
  out->resize(old + raw.size());
  char* d = out->data() + old;
  bool nul = false;
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    nul |= c == '\0';
    d[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
  }
  if (!nul) return;
  out->resize(old);
  for (char c : raw) {
    if (c == '\0') {
      out->append(kReplacement);
    } else {
      out->push_back(Lower(c));
    }
  }
}

// The bytes that end a tag name (white space, "/", ">") and, with "=", an
// attribute name.
struct NameEnds {
  bool tag[256] = {};
  bool attr[256] = {};
  constexpr NameEnds() {
    for (unsigned char c : {' ', '\t', '\n', '\f', '\r', '/', '>'}) tag[c] = attr[c] = true;
    attr[static_cast<unsigned char>('=')] = true;
  }
};
constexpr NameEnds kNameEnds;

bool StartsWithIgnoreCase(std::string_view in, size_t at, std::string_view word) {
  if (in.size() - at < word.size() || at > in.size()) return false;
  for (size_t i = 0; i < word.size(); i++) {
    if (Lower(in[at + i]) != word[i]) return false;
  }
  return true;
}

}  // namespace

bool IsRawTextElement(std::string_view tag) {
  if (tag.size() < 3 || tag.size() > 9) return false;
  switch (tag[0]) {
    case 's': case 't': case 'x': case 'i': case 'n': case 'p':
      break;
    default:
      return false;
  }
  return tag == "script" || tag == "style" || tag == "textarea" || tag == "title" || tag == "xmp" ||
         tag == "iframe" || tag == "noembed" || tag == "noframes" || tag == "noscript" || tag == "plaintext";
}

const TokenAttribute* Token::Attr(std::string_view attr_name) const {
  for (const auto& a : attrs) {
    if (a.name == attr_name) return &a;
  }
  return nullptr;
}

Tokenizer::Tokenizer(std::string_view input) : in_(input) {}

Tokenizer Tokenizer::Fragment(std::string_view input, std::string_view context_tag) {
  Tokenizer t(input);
  std::string tag;
  AppendName(&tag, context_tag);
  if (tag == "title" || tag == "textarea") {
    t.state_ = State::kRcdata;
  } else if (tag == "script") {
    t.state_ = State::kScriptData;
  } else if (tag == "plaintext") {
    t.state_ = State::kPlaintext;
  } else if (IsRawTextElement(tag)) {
    t.state_ = State::kRawtext;
  }
  t.raw_tag_ = tag;
  return t;
}

bool Tokenizer::Next(Token* t) {
  if (pos_ >= in_.size()) return false;
  t->name.clear();
  t->attrs.clear();
  t->data.clear();
  t->public_id.clear();
  t->system_id.clear();
  t->self_closing = t->has_name = t->has_public_id = t->has_system_id = t->force_quirks = false;
  t->span.begin = pos_;
  if (state_ != State::kData) {
    ReadRawContent(t);
    if (t->span.end > t->span.begin) return true;
    // An empty content: go on with the end tag in the data state.
    t->span.begin = pos_;
    if (pos_ >= in_.size()) return false;
  }
  size_t n = in_.size();
  if (in_[pos_] == '<' && pos_ + 1 < n) {
    char c = in_[pos_ + 1];
    if (IsAlpha(c)) {
      ReadTag(t, false);
      return true;
    }
    if (c == '/' && pos_ + 2 < n) {
      char d = in_[pos_ + 2];
      if (IsAlpha(d)) {
        ReadTag(t, true);
      } else if (d == '>') {
        t->type = TokenType::kSkipped;
        pos_ += 3;
        t->span.end = pos_;
      } else {
        ReadBogusComment(t, pos_ + 2);
      }
      return true;
    }
    if (c == '?') {
      ReadBogusComment(t, pos_ + 1);
      return true;
    }
    if (c == '!') {
      if (in_.substr(pos_ + 2, 2) == "--") {
        ReadComment(t);
      } else if (StartsWithIgnoreCase(in_, pos_ + 2, "doctype")) {
        ReadDoctype(t);
      } else if (foreign_ && in_.substr(pos_ + 2, 7) == "[CDATA[") {
        ReadCData(t);
      } else {
        ReadBogusComment(t, pos_ + 2);
      }
      return true;
    }
  }
  ReadText(t);
  return true;
}

void Tokenizer::ReadText(Token* t) {
  const size_t q = TextEnd(in_, pos_);
  t->type = TokenType::kText;
  if (!skip_text_) AppendText(&t->data, in_.substr(pos_, q - pos_), true, false, false);
  pos_ = q;
  t->span.end = q;
}

void Tokenizer::DecodeSkippedText(Token* t) const {
  t->data.clear();
  AppendText(&t->data, in_.substr(t->span.begin, t->span.size()), true, false, false);
}

void Tokenizer::DecodeSkimmedValues(Token* t) const {
  for (TokenAttribute& a : t->attrs) {
    a.value.clear();
    AppendText(&a.value, in_.substr(a.value_span.begin, a.value_span.size()), true, true, true);
  }
}

bool Tokenizer::IsAppropriateEndTag(size_t at) const {
  size_t n = in_.size();
  if (at + 2 + raw_tag_.size() >= n) return false;
  if (in_[at] != '<' || in_[at + 1] != '/') return false;
  if (!StartsWithIgnoreCase(in_, at + 2, raw_tag_)) return false;
  char c = in_[at + 2 + raw_tag_.size()];
  return IsHtmlSpace(c) || c == '/' || c == '>';
}

size_t Tokenizer::FindRawEnd(size_t from) const {
  size_t n = in_.size();
  size_t q = from;
  while (q < n) {
    const void* lt = memchr(in_.data() + q, '<', n - q);
    if (!lt) return n;
    q = static_cast<const char*>(lt) - in_.data();
    if (IsAppropriateEndTag(q)) return q;
    q++;
  }
  return n;
}

// Follows the script data states, including the escaped ("<!--") and
// double-escaped ("<!-- <script>") forms in which "</script>" does not end the
// script.
size_t Tokenizer::FindScriptEnd(size_t from) const {
  enum S { kNormal, kEscaped, kEscapedDash, kEscapedDashDash, kDouble, kDoubleDash, kDoubleDashDash };
  size_t n = in_.size();
  S s = kNormal;
  size_t i = from;
  // Reads "script" after "<" or "</" at i; true when it is followed by a tag end.
  auto script_word = [&](size_t at) {
    return StartsWithIgnoreCase(in_, at, "script") && at + 6 < n &&
           (IsHtmlSpace(in_[at + 6]) || in_[at + 6] == '/' || in_[at + 6] == '>');
  };
  while (i < n) {
    if (s == kNormal) {
      // Only a "<" matters here: the bytes up to the next one are skipped
      // at once (a script of megabytes is mostly such bytes).
      const void* lt = std::memchr(in_.data() + i, '<', n - i);
      if (lt == nullptr) return n;
      i = static_cast<size_t>(static_cast<const char*>(lt) - in_.data());
    }
    char c = in_[i];
    switch (s) {
      case kNormal:
        if (IsAppropriateEndTag(i)) return i;
        if (in_.substr(i + 1, 3) == "!--") {
          s = kEscapedDashDash;
          i += 4;
          continue;
        }
        i++;
        continue;
      case kEscaped:
      case kEscapedDash:
      case kEscapedDashDash:
        if (c == '-') {
          s = s == kEscaped ? kEscapedDash : kEscapedDashDash;
        } else if (c == '<') {
          if (IsAppropriateEndTag(i)) return i;
          if (i + 1 < n && IsAlpha(in_[i + 1])) {
            // Double escape start: letters, then the tag end.
            size_t j = i + 1;
            while (j < n && IsAlpha(in_[j])) j++;
            if (j - (i + 1) == 6 && script_word(i + 1)) {
              s = kDouble;
            } else {
              s = kEscaped;
            }
            i = j;
            continue;
          }
          s = kEscaped;
        } else if (c == '>' && s == kEscapedDashDash) {
          s = kNormal;
        } else {
          s = kEscaped;
        }
        i++;
        continue;
      case kDouble:
      case kDoubleDash:
      case kDoubleDashDash:
        if (c == '-') {
          s = s == kDouble ? kDoubleDash : kDoubleDashDash;
        } else if (c == '<') {
          s = kDouble;
          if (i + 1 < n && in_[i + 1] == '/') {
            size_t j = i + 2;
            while (j < n && IsAlpha(in_[j])) j++;
            if (j - (i + 2) == 6 && script_word(i + 2)) s = kEscaped;
            i = j;
            continue;
          }
        } else if (c == '>' && s == kDoubleDashDash) {
          s = kNormal;
        } else {
          s = kDouble;
        }
        i++;
        continue;
    }
  }
  return n;
}

void Tokenizer::ReadRawContent(Token* t) {
  size_t end;
  switch (state_) {
    case State::kPlaintext:
      end = in_.size();
      break;
    case State::kScriptData:
      end = FindScriptEnd(pos_);
      break;
    default:
      end = FindRawEnd(pos_);
      break;
  }
  t->type = TokenType::kText;
  if (!skip_text_) AppendText(&t->data, in_.substr(pos_, end - pos_), state_ == State::kRcdata, false, true);
  t->span.end = end;
  pos_ = end;
  if (state_ != State::kPlaintext) state_ = State::kData;
}

bool Tokenizer::ReadTag(Token* t, bool end_tag) {
  size_t n = in_.size();
  size_t p = pos_ + (end_tag ? 2 : 1);
  size_t name_begin = p;
  while (p < n && !kNameEnds.tag[static_cast<unsigned char>(in_[p])]) p++;
  auto cut_off = [&] {
    t->type = TokenType::kSkipped;
    t->name.clear();
    t->attrs.clear();
    t->self_closing = false;
    pos_ = n;
    t->span.end = n;
    return false;
  };
  if (p >= n) return cut_off();
  t->type = end_tag ? TokenType::kEndTag : TokenType::kStartTag;
  AppendName(&t->name, in_.substr(name_begin, p - name_begin));
  for (;;) {
    // Before attribute name.
    while (p < n && IsHtmlSpace(in_[p])) p++;
    if (p >= n) return cut_off();
    char c = in_[p];
    if (c == '>') {
      p++;
      break;
    }
    if (c == '/') {
      p++;
      if (p >= n) return cut_off();
      if (in_[p] == '>') {
        t->self_closing = true;
        p++;
        break;
      }
      continue;
    }
    // Attribute name; its first byte belongs to it even when it is "=".
    TokenAttribute& a = t->attrs.emplace_back();
    size_t ns = p++;
    while (p < n && !kNameEnds.attr[static_cast<unsigned char>(in_[p])]) p++;
    a.name_span = {ns, p};
    AppendName(&a.name, in_.substr(ns, p - ns));
    // Repeated names: a scan for the usual few attributes, a set past that
    // (a tag with many thousands of attributes must not cost their square).
    if (t->attrs.size() <= kScanAttrs) {
      for (size_t k = 0; k + 1 < t->attrs.size(); k++) {
        if (t->attrs[k].name == a.name) {
          a.duplicate = true;
          break;
        }
      }
    } else {
      if (t->attrs.size() == kScanAttrs + 1) {
        seen_names_.clear();
        for (size_t k = 0; k < kScanAttrs; k++) seen_names_.insert(t->attrs[k].name);
      }
      a.duplicate = !seen_names_.insert(a.name).second;
    }
    a.value_span = {p, p};
    // After attribute name.
    size_t q = p;
    while (q < n && IsHtmlSpace(in_[q])) q++;
    if (q >= n) return cut_off();
    if (in_[q] != '=') {
      p = q;
      continue;
    }
    // Before attribute value.
    q++;
    while (q < n && IsHtmlSpace(in_[q])) q++;
    if (q >= n) return cut_off();
    a.has_value = true;
    char v = in_[q];
    if (v == '"' || v == '\'') {
      const void* close = memchr(in_.data() + q + 1, v, n - q - 1);
      if (!close) return cut_off();
      size_t e = static_cast<const char*>(close) - in_.data();
      a.quote = v;
      a.value_span = {q + 1, e};
      p = e + 1;
    } else if (v == '>') {
      a.value_span = {q, q};
      p = q;
      continue;
    } else {
      size_t vs = q;
      while (q < n && !IsHtmlSpace(in_[q]) && in_[q] != '>') q++;
      if (q >= n) return cut_off();
      a.value_span = {vs, q};
      p = q;
    }
    if (!skim_) AppendText(&a.value, in_.substr(a.value_span.begin, a.value_span.size()), true, true, true);
  }
  pos_ = p;
  t->span.end = p;
  if (!end_tag && !foreign_ && IsRawTextElement(t->name)) {
    const std::string& name = t->name;
    if (name == "title" || name == "textarea") {
      state_ = State::kRcdata;
    } else if (name == "script") {
      state_ = State::kScriptData;
    } else if (name == "plaintext") {
      state_ = State::kPlaintext;
    } else if (IsRawTextElement(name)) {
      state_ = State::kRawtext;
    }
    if (state_ != State::kData) raw_tag_ = name;
  }
  return true;
}

void Tokenizer::ReadComment(Token* t) {
  size_t n = in_.size();
  size_t body = pos_ + 4;  // after "<!--"
  t->type = TokenType::kComment;
  size_t end, data_end;
  if (body < n && in_[body] == '>') {
    data_end = body;
    end = body + 1;
  } else if (in_.substr(body, 2) == "->") {
    data_end = body;
    end = body + 2;
  } else {
    // The first "-->" or "--!>" ends the comment.
    size_t at = in_.find("--", body);
    while (at != std::string_view::npos && !(at + 2 < n && in_[at + 2] == '>') &&
           !(at + 3 < n && in_[at + 2] == '!' && in_[at + 3] == '>')) {
      at = in_.find("--", at + 1);
    }
    if (at == std::string_view::npos) {
      end = data_end = n;
      std::string_view d = in_.substr(body);
      if (d.ends_with("--!")) {
        data_end -= 3;
      } else if (d.ends_with("--")) {
        data_end -= 2;
      } else if (d.ends_with("-")) {
        data_end -= 1;
      }
    } else {
      data_end = at;
      end = at + (in_[at + 2] == '>' ? 3 : 4);
    }
  }
  if (!skip_text_) AppendText(&t->data, in_.substr(body, data_end - body), false, false, true);
  pos_ = end;
  t->span.end = end;
}

void Tokenizer::ReadBogusComment(Token* t, size_t data_from) {
  size_t n = in_.size();
  const void* gt = memchr(in_.data() + data_from, '>', n - data_from);
  size_t data_end = gt ? static_cast<const char*>(gt) - in_.data() : n;
  t->type = TokenType::kComment;
  if (!skip_text_) AppendText(&t->data, in_.substr(data_from, data_end - data_from), false, false, true);
  pos_ = gt ? data_end + 1 : n;
  t->span.end = pos_;
}

void Tokenizer::ReadCData(Token* t) {
  size_t body = pos_ + 9;
  size_t e = in_.find("]]>", body);
  size_t data_end = e == std::string_view::npos ? in_.size() : e;
  t->type = TokenType::kCData;
  if (!skip_text_) AppendText(&t->data, in_.substr(body, data_end - body), false, false, false);
  pos_ = e == std::string_view::npos ? in_.size() : e + 3;
  t->span.end = pos_;
}

// A doctype always ends at the first ">" after "<!DOCTYPE" (or at the end of
// the input); its fields are read from the bytes between.
void Tokenizer::ReadDoctype(Token* t) {
  size_t n = in_.size();
  size_t p = pos_ + 9;
  const void* gt = memchr(in_.data() + p, '>', n - p);
  size_t close = gt ? static_cast<const char*>(gt) - in_.data() : n;
  t->type = TokenType::kDoctype;
  pos_ = gt ? close + 1 : n;
  t->span.end = pos_;
  if (!gt) t->force_quirks = true;
  std::string_view d = in_.substr(0, close);
  while (p < close && IsHtmlSpace(d[p])) p++;
  if (p >= close) {
    t->force_quirks = true;
    return;
  }
  size_t name_begin = p;
  while (p < close && !IsHtmlSpace(d[p])) p++;
  t->has_name = true;
  AppendName(&t->name, d.substr(name_begin, p - name_begin));
  while (p < close && IsHtmlSpace(d[p])) p++;
  if (p >= close) return;
  bool is_public = StartsWithIgnoreCase(d, p, "public");
  bool is_system = StartsWithIgnoreCase(d, p, "system");
  if (!is_public && !is_system) {
    t->force_quirks = true;  // bogus doctype
    return;
  }
  p += 6;
  // Reads one quoted identifier at p into *id; false when the doctype turns bogus.
  auto read_id = [&](std::string* id, bool* has) {
    while (p < close && IsHtmlSpace(d[p])) p++;
    if (p >= close) {
      t->force_quirks = true;
      return false;
    }
    char q = d[p];
    if (q != '"' && q != '\'') {
      t->force_quirks = true;
      return false;
    }
    size_t e = d.find(q, p + 1);
    *has = true;
    if (e == std::string_view::npos) {  // cut off by ">": abrupt identifier
      AppendText(id, d.substr(p + 1), false, false, true);
      t->force_quirks = true;
      p = close;
      return false;
    }
    AppendText(id, d.substr(p + 1, e - p - 1), false, false, true);
    p = e + 1;
    return true;
  };
  if (is_public) {
    if (!read_id(&t->public_id, &t->has_public_id)) return;
    while (p < close && IsHtmlSpace(d[p])) p++;
    if (p >= close) return;
    if (d[p] != '"' && d[p] != '\'') {
      t->force_quirks = true;
      return;
    }
    if (!read_id(&t->system_id, &t->has_system_id)) return;
  } else {
    if (!read_id(&t->system_id, &t->has_system_id)) return;
  }
  while (p < close && IsHtmlSpace(d[p])) p++;
  // Anything after the identifiers makes a bogus doctype but keeps the fields.
}

std::vector<Token> Tokenize(std::string_view input) {
  std::vector<Token> out;
  Tokenizer tz(input);
  Token t;
  while (tz.Next(&t)) out.push_back(t);
  return out;
}

}  // namespace html
