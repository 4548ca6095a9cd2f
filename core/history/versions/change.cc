#include "core/history/versions/change.h"

#include <re2/re2.h>

#include <array>
#include <cctype>
#include <cstring>

namespace fernwick::versions {
namespace {

constexpr size_t kLabelChars = 60;

// Decodes one UTF-8 character at s[i]; an invalid byte is U+FFFD of length 1.
char32_t DecodeRune(std::string_view s, size_t i, size_t* len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  *len = 1;
  if (c < 0x80) return c;
  int n = 0;
  char32_t r = 0, min = 0;
  if ((c & 0xE0) == 0xC0) n = 1, r = c & 0x1F, min = 0x80;
  else if ((c & 0xF0) == 0xE0) n = 2, r = c & 0x0F, min = 0x800;
  else if ((c & 0xF8) == 0xF0) n = 3, r = c & 0x07, min = 0x10000;
  else return 0xFFFD;
  if (i + n >= s.size()) return 0xFFFD;
  for (int k = 1; k <= n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0xFFFD;
    r = (r << 6) | (b(k) & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0xFFFD;
  *len = n + 1;
  return r;
}

void AppendRune(std::string* out, char32_t r) {
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// IsSpaceRune of a character under 0x80.
bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text cut to its first n characters, white space trimmed at both ends.
std::string LabelText(std::string_view s) {
  std::string cut;
  size_t count = 0;
  for (size_t i = 0; i < s.size() && count < kLabelChars; ++count) {
    size_t len;
    AppendRune(&cut, DecodeRune(s, i, &len));
    i += len;
  }
  // Trim by characters: collect rune boundaries.
  size_t b = 0, e = cut.size();
  while (b < e) {
    size_t len;
    if (!IsSpaceRune(DecodeRune(cut, b, &len))) break;
    b += len;
  }
  while (e > b) {
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(cut[start]) & 0xC0) == 0x80) --start;
    size_t len;
    if (!IsSpaceRune(DecodeRune(cut, start, &len))) break;
    e = start;
  }
  return cut.substr(b, e - b);
}

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsLabel(std::string_view n) {
  return n == "h1" || n == "h2" || n == "h3" || n == "h4" || n == "caption" || n == "legend" || n == "summary";
}
bool IsSkippedRaw(std::string_view n) {
  return n == "script" || n == "style" || n == "template" || n == "noscript";
}

const RE2& TypePattern() {
  static const RE2 re(R"((?i)\stype\s*=\s*["']?([a-z]+))");
  return re;
}
const RE2& CheckedPattern() {
  static const RE2 re(R"((?i)\schecked(?:\s|=|>|/>|$))");
  return re;
}
const RE2& ValuePattern() {
  static const RE2 re(R"((?i)\svalue\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))");
  return re;
}
const RE2& RefPattern() {
  static const RE2 re(R"((?i)&(#?[a-z0-9]+);)");
  return re;
}

// Finds what in text at or after from; npos when absent or from is past the end.
size_t IndexFrom(std::string_view text, std::string_view what, size_t from) {
  if (from > text.size()) return std::string_view::npos;
  return text.find(what, from);
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  PageScan Run() {
    size_t pos = 0;
    for (;;) {
      const size_t lt = NextLt(pos);
      if (lt == std::string_view::npos) {
        buf_.append(text_.substr(pos));
        break;
      }
      buf_.append(text_.substr(pos, lt - pos));
      if (text_.substr(lt).starts_with("<!--")) {
        const size_t end = IndexFrom(text_, "-->", lt + 4);
        pos = end == std::string_view::npos ? text_.size() : end + 3;
        continue;
      }
      const bool end_tag = lt + 1 < text_.size() && text_[lt + 1] == '/';
      const size_t name_start = lt + 1 + (end_tag ? 1 : 0);
      if (name_start >= text_.size() || !IsLetter(text_[name_start])) {
        buf_.push_back('<');
        pos = lt + 1;
        continue;
      }
      size_t name_end = name_start;
      while (name_end < text_.size() && IsNameChar(text_[name_end])) ++name_end;
      const size_t gt = NextGt(name_end);
      const size_t next_lt = NextLt(lt + 1);
      if (gt == std::string_view::npos || (next_lt != std::string_view::npos && next_lt < gt)) {
        buf_.push_back('<');
        pos = lt + 1;
        continue;
      }
      const std::string name = LowerASCII(text_.substr(name_start, name_end - name_start));
      pos = gt + 1;
      Flush();
      if (end_tag) {
        if (label_open_ && name == label_name_) {
          where_ = LabelText(label_text_);
          label_open_ = false;
        }
        continue;
      }
      if (IsSkippedRaw(name) || name == "textarea") {
        if (!RawText(name, &pos)) return Finish();
        continue;
      }
      StartTag(name, lt, gt);
    }
    return Finish();
  }

 private:
  // Skips the content of a raw-text element; false when it has no end tag.
  bool RawText(const std::string& name, size_t* pos) {
    const std::string& lower = Lower();
    const size_t close = IndexFrom(lower, "</" + name, *pos);
    if (name == "textarea") {
      const std::string_view content =
          text_.substr(*pos, close == std::string_view::npos ? std::string_view::npos : close - *pos);
      scan_.values.emplace_back(content);
      buf_.append(content);
    }
    if (close == std::string_view::npos) return false;
    const size_t gt = IndexFrom(text_, ">", close);
    *pos = gt == std::string_view::npos ? text_.size() : gt + 1;
    if (name == "textarea") Flush();
    return true;
  }

  void StartTag(const std::string& name, size_t lt, size_t gt) {
    if (name == "tr") ++scan_.rows;
    if (name == "li") ++scan_.items;
    if (name == "img") ++scan_.images;
    if (name == "input") {
      const std::string_view tag = text_.substr(lt, gt - lt + 1);
      std::string type = "text";
      std::string found;
      if (RE2::PartialMatch(tag, TypePattern(), &found)) type = LowerASCII(found);
      if (type == "checkbox") {
        scan_.checks.push_back(RE2::PartialMatch(tag, CheckedPattern()));
      } else if (type != "radio" && type != "hidden" && type != "submit" && type != "button") {
        std::string value;
        RE2::PartialMatch(tag, ValuePattern(), &value);
        scan_.values.push_back(std::move(value));
      }
    }
    if (IsLabel(name)) {
      label_open_ = true;
      label_name_ = name;
      label_text_.clear();
    }
  }

  void Flush() {
    std::string s = Squash(buf_);
    buf_.clear();
    if (s.empty()) return;
    if (label_open_) {
      if (!label_text_.empty()) label_text_.push_back(' ');
      label_text_ += s;
    }
    scan_.runs.push_back(TextRun{std::move(s), where_});
  }

  PageScan Finish() {
    Flush();
    return std::move(scan_);
  }

  // Remembered searches so that "<" and ">" are not searched twice; the
  // positions asked for only grow.
  size_t Next(std::string_view what, size_t from, size_t* cache, bool* none) {
    if (*none) return std::string_view::npos;
    if (*cache != std::string_view::npos && *cache >= from) return *cache;
    *cache = IndexFrom(text_, what, from);
    *none = *cache == std::string_view::npos;
    return *cache;
  }
  size_t NextLt(size_t from) { return Next("<", from, &lt_cache_, &lt_done_); }
  size_t NextGt(size_t from) { return Next(">", from, &gt_cache_, &gt_done_); }

  const std::string& Lower() {
    if (!lower_made_) {
      lower_ = LowerASCII(text_);
      lower_made_ = true;
    }
    return lower_;
  }

  std::string_view text_;
  std::string lower_;
  bool lower_made_ = false;
  std::string buf_;
  bool label_open_ = false;
  std::string label_name_;
  std::string label_text_;
  std::string where_;
  size_t lt_cache_ = std::string_view::npos, gt_cache_ = std::string_view::npos;
  bool lt_done_ = false, gt_done_ = false;
  PageScan scan_;
};

void SetInt(json::Value& o, const char* key, int64_t v) {
  if (v != 0) o.Set(key, v);
}
void SetBool(json::Value& o, const char* key, bool v) {
  if (v) o.Set(key, true);
}

}  // namespace

std::string Collapse(std::string_view text) {
  // One pass writing into room for the whole text: the output only grows
  // past it where an invalid byte becomes U+FFFD (three bytes for one), and
  // a valid character is its own encoding, so it is copied as it stands.
  std::string out(text.size(), '\0');
  size_t o = 0;
  bool pending = false;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (IsAsciiSpace(c)) {
        pending = true;
        ++i;
        continue;
      }
      if (pending && o != 0) out[o++] = ' ';
      pending = false;
      // A run of plain characters goes over as it is.
      size_t j = i + 1;
      while (j < n) {
        const unsigned char d = static_cast<unsigned char>(text[j]);
        if (d >= 0x80 || IsAsciiSpace(d)) break;
        ++j;
      }
      std::memcpy(out.data() + o, text.data() + i, j - i);
      o += j - i;
      i = j;
      continue;
    }
    size_t len = 1;
    const char32_t r = DecodeRune(text, i, &len);
    if (IsSpaceRune(r)) {
      pending = true;
      i += len;
      continue;
    }
    const bool invalid = len == 1;  // (a byte of 0x80 or over alone is never a character)
    const size_t need = (pending && o != 0 ? 1 : 0) + (invalid ? 3 : len);
    // Room for this character and the rest of the text as it stands (the
    // plain runs are copied without a look at the room left).
    if (o + need + (n - i - len) > out.size()) out.resize(o + need + (n - i - len));
    if (pending && o != 0) out[o++] = ' ';
    pending = false;
    if (invalid) {
      out[o++] = static_cast<char>(0xEF);
      out[o++] = static_cast<char>(0xBF);
      out[o++] = static_cast<char>(0xBD);
    } else {
      std::memcpy(out.data() + o, text.data() + i, len);
      o += len;
    }
    i += len;
  }
  out.resize(o);
  return out;
}

std::string Squash(std::string_view text) {
  static const std::array<std::pair<std::string_view, std::string_view>, 7> kRefs = {{
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}, {"#39", "'"},
  }};
  if (text.find('&') == std::string_view::npos) return Collapse(text);
  std::string decoded;
  decoded.reserve(text.size());
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece whole, name;
  size_t done = 0;
  while (RE2::FindAndConsume(&input, RefPattern(), &name)) {
    // The match ends where input now begins; it starts at the "&" before name.
    const size_t end = static_cast<size_t>(input.data() - text.data());
    const size_t start = static_cast<size_t>(name.data() - text.data()) - 1;
    decoded.append(text.substr(done, start - done));
    const std::string lower = LowerASCII(std::string_view(name.data(), name.size()));
    std::string_view repl = text.substr(start, end - start);
    for (const auto& [n, r] : kRefs) {
      if (n == lower) repl = r;
    }
    decoded.append(repl);
    done = end;
  }
  decoded.append(text.substr(done));
  return Collapse(decoded);
}

PageScan ScanPage(std::string_view text) { return Scanner(text).Run(); }

namespace {

// The change between two pages that differ apart from white space, from
// their scans.
void DescribeScans(const PageScan& a, const PageScan& b, Change* out) {
  Change& c = *out;
  c.rows = b.rows - a.rows;
  c.items = b.items - a.items;
  c.images = b.images - a.images;
  if (a.checks.size() == b.checks.size()) {
    for (size_t i = 0; i < a.checks.size(); ++i) {
      if (b.checks[i] && !a.checks[i]) ++c.checked;
      if (a.checks[i] && !b.checks[i]) ++c.unchecked;
    }
  } else {
    int64_t ta = 0, tb = 0;
    for (bool x : a.checks) ta += x;
    for (bool x : b.checks) tb += x;
    if (tb > ta) c.checked = tb - ta;
    else c.unchecked = ta - tb;
  }
  if (a.values.size() == b.values.size()) {
    for (size_t i = 0; i < a.values.size(); ++i) c.fields += a.values[i] != b.values[i];
  }
  bool same_text = a.runs.size() == b.runs.size();
  for (size_t i = 0; same_text && i < a.runs.size(); ++i) same_text = a.runs[i].text == b.runs[i].text;
  if (!same_text) {
    c.text = true;
    size_t i = 0;
    while (i < a.runs.size() && i < b.runs.size() && a.runs[i].text == b.runs[i].text) ++i;
    if (i < b.runs.size() && !b.runs[i].where.empty()) c.where = b.runs[i].where;
    else if (i < a.runs.size()) c.where = a.runs[i].where;
  }
  if (c == Change{}) c.other = true;
}

}  // namespace

TextFacts FactsOf(std::string_view text) { return TextFacts{Collapse(text), ScanPage(text)}; }

bool Describe(std::string_view old_text, bool has_old, std::string_view new_text, Change* out) {
  *out = Change{};
  if (new_text.size() > kMaxDescribeBytes) return false;
  if (has_old && old_text.size() > kMaxDescribeBytes) return false;
  if (!has_old) {
    out->first = true;
    return true;
  }
  if (Collapse(old_text) == Collapse(new_text)) {
    out->same = true;
    return true;
  }
  DescribeScans(ScanPage(old_text), ScanPage(new_text), out);
  return true;
}

void DescribeFacts(const TextFacts* old, const TextFacts& now, Change* out) {
  *out = Change{};
  if (old == nullptr) {
    out->first = true;
  } else if (old->collapsed == now.collapsed) {
    out->same = true;
  } else {
    DescribeScans(old->scan, now.scan, out);
  }
}

json::Value ChangeToJSON(const Change& c) {
  json::Value o = json::Value::MakeObject();
  SetBool(o, "first", c.first);
  SetBool(o, "same", c.same);
  SetBool(o, "text", c.text);
  SetBool(o, "other", c.other);
  SetInt(o, "rows", c.rows);
  SetInt(o, "items", c.items);
  SetInt(o, "images", c.images);
  SetInt(o, "checked", c.checked);
  SetInt(o, "unchecked", c.unchecked);
  SetInt(o, "fields", c.fields);
  if (!c.where.empty()) o.Set("where", c.where);
  return o;
}

Change ChangeFromJSON(const json::Value& v) {
  Change c;
  c.first = v["first"].BoolOr(false);
  c.same = v["same"].BoolOr(false);
  c.text = v["text"].BoolOr(false);
  c.other = v["other"].BoolOr(false);
  c.rows = v["rows"].IntOr(0);
  c.items = v["items"].IntOr(0);
  c.images = v["images"].IntOr(0);
  c.checked = v["checked"].IntOr(0);
  c.unchecked = v["unchecked"].IntOr(0);
  c.fields = v["fields"].IntOr(0);
  c.where = std::string(v["where"].StringOr(""));
  return c;
}

}  // namespace fernwick::versions
