// The builder follows the HTML tree construction rules for the cases they
// leave simple: each token either inserts a node into the current element
// (pushing it when it is an element that stays open), pops the current
// element with its own end tag, or is white space or a comment in one of the
// places around head and body. In the body it also takes the common
// repairs: a list item's start tag may first close the open list item the
// rules' walk meets, a block's start tag the paragraph in button scope, and
// an end tag the elements left open above its element; a stray end tag is
// ignored (or, for p and br, makes an empty element); formatting elements
// closed that way stay in the list of active formatting elements
// (FormattingList, with its three-of-a-kind limit) and are reopened where
// the rules reopen them, and a formatting element's end tag closes it with
// the elements above it when none of those is special. Tables follow the
// rules of their insertion modes, which the nearest table part on the
// stack gives (InTables); cells and captions put a marker in the list.
// Every token the rules would answer with any other step (the adoption
// agency moving nodes, foster parenting, foreign content, templates,
// changing the insertion mode in another way) ends the attempt: the caller
// parses the input with the full parser. What the rules look for on the
// stack of open elements is kept by kind and by name (Marks), and the
// list's entries know where their elements stand, so no step walks the
#include "lib/html/simple_tree.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "lib/base/needles.h"
#include "lib/html/entities.h"
#include "lib/html/plain_read.h"
#include "lib/html/simple_tree_builder.h"

namespace html {
namespace simple_build {

// Two names alike, compared in line: tag names are short, and every tag of
// a page is compared so.
inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Tag names to what the builder knows of them: a small open-addressing table
// (every tag of a page is looked up, so no general hash).
class KindTable {
 public:
  KindTable() {
    for (int id = 0; id < GUMBO_TAG_UNKNOWN; ++id) {
      Slot& s = SlotOf(gumbo_normalized_tagname(static_cast<GumboTag>(id)));
      s.info.id = static_cast<uint16_t>(id);
    }
    for (std::string_view t :
         {"html", "body", "head", "frameset", "frame", "template", "noscript", "plaintext", "image", "isindex",
          "math", "svg", "applet", "object", "marquee", "select", "option", "optgroup", "rb", "rp", "rt", "rtc",
          "menuitem", "keygen"}) {
      Add(t, kGiveUp);
    }
    for (std::string_view t : {"table", "caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th"}) {
      Add(t, kSpecial | kTablePart);
    }
    Add("col", kSpecial | kTablePart | kVoid);
    for (std::string_view t : {"article", "aside", "blockquote", "center", "details", "dir", "dl", "fieldset",
                               "figcaption", "figure", "footer", "header", "hgroup", "menu", "nav", "ol", "section",
                               "summary", "ul"}) {
      Add(t, kClosesP | kSpecial | kBlockEnd);
    }
    Add("address", kClosesP | kSpecial | kWalkedPast | kBlockEnd);
    Add("div", kClosesP | kSpecial | kWalkedPast | kBlockEnd);
    Add("p", kClosesP | kSpecial | kP | kWalkedPast);
    // Special in the standard, perhaps not to the full parser: the walk of a
    // list item start tag goes past them (a list item behind one gives up).
    for (std::string_view t : {"main", "search", "dialog"}) Add(t, kClosesP);
    for (std::string_view t : {"h1", "h2", "h3", "h4", "h5", "h6"}) Add(t, kClosesP | kSpecial | kHeading);
    for (std::string_view t : {"pre", "listing"}) Add(t, kClosesP | kSpecial | kSkipLf | kBlockEnd);
    Add("textarea", kSpecial | kSkipLf | kRawText);
    Add("form", kClosesP | kSpecial);
    Add("xmp", kClosesP | kSpecial | kRawText | kReconstructs);
    for (std::string_view t : {"li", "dd", "dt"}) Add(t, kClosesP | kSpecial | kListItem);
    Add("hr", kClosesP | kSpecial | kVoid);
    for (std::string_view t : {"area", "br", "embed", "img", "wbr", "input"}) {
      Add(t, kSpecial | kVoid | kReconstructs);
    }
    for (std::string_view t : {"param", "source", "track"}) Add(t, kSpecial | kVoid);
    for (std::string_view t : {"meta", "link", "base", "basefont", "bgsound"}) Add(t, kSpecial | kVoid | kHeadContent);
    for (std::string_view t : {"title", "style", "script", "noframes"}) Add(t, kSpecial | kHeadContent | kRawText);
    for (std::string_view t : {"iframe", "noembed"}) Add(t, kSpecial | kRawText);
    Add("button", kSpecial | kButton | kReconstructs | kBlockEnd);
    for (size_t i = 0; i < std::size(kFormattingTags); i++) {
      Add(kFormattingTags[i], kFormatting | static_cast<uint32_t>((i + 1) << kFormattingShift));
    }
  }

  TagInfo Find(std::string_view tag) const {
    if (tag.empty()) return {};
    for (size_t i = Hash(tag);; i = (i + 1) % kSlots) {
      if (slots_[i].name.empty()) return {};
      if (SameName(slots_[i].name, tag)) return slots_[i].info;
    }
  }

 private:
  static constexpr size_t kSlots = 1024;
  struct Slot {
    std::string_view name;
    TagInfo info;
  };
  static size_t Hash(std::string_view s) {
    auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(s[i])); };
    return (s.size() * 131 + at(0) * 31 + at(s.size() - 1) * 7 + (s.size() > 1 ? at(1) * 3 : 0)) % kSlots;
  }
  // The slot of a name, taken for it when it has none.
  Slot& SlotOf(std::string_view tag) {
    size_t i = Hash(tag);
    while (!slots_[i].name.empty() && slots_[i].name != tag) i = (i + 1) % kSlots;
    slots_[i].name = tag;
    return slots_[i];
  }
  void Add(std::string_view tag, uint32_t kind) { SlotOf(tag).info.kind = kind; }
  Slot slots_[kSlots];
};

TagInfo InfoOf(std::string_view tag) {
  static const KindTable kTable;
  return kTable.Find(tag);
}

uint32_t KindOf(std::string_view tag) { return InfoOf(tag).kind; }

bool IsSpaceText(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
  }
  return true;
}

bool Noncharacter(char32_t cp) { return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE; }

// True for a numeric character reference (the bytes after "&#") that both
// parsers decode alike: closed by ";", naming a character that is neither a
// control nor a surrogate nor a noncharacter. Others are not read the same
// by the full parser (an out-of-range number gives no character at all).
bool PlainNumericReference(const unsigned char* p, const unsigned char* end) {
  bool hex = p < end && (*p == 'x' || *p == 'X');
  if (hex) p++;
  char32_t v = 0;
  int digits = 0;
  for (; p < end && digits <= 8; p++, digits++) {
    unsigned char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
    if (d < 0) break;
    v = v * (hex ? 16 : 10) + static_cast<char32_t>(d);
  }
  if (digits == 0 || digits > 8 || p >= end || *p != ';') return false;
  if (v == '\t' || v == '\n' || v == '\f' || (v >= 0x20 && v < 0x7F)) return true;
  return v >= 0xA0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF) && !Noncharacter(v);
}

// True when the bytes hold nothing the full parser's input stream changes or
// reports: no NUL or other control character besides tab, line feed, form
// feed and carriage return, only well-formed UTF-8, no C1 control and no
// noncharacter, and only numeric character references both read alike.
bool PlainCharacters(std::string_view in) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const unsigned char* end = p + in.size();
  const __m128i below_space = _mm_set1_epi8(0x1F), del_byte = _mm_set1_epi8(0x7F), amp_byte = _mm_set1_epi8('&');
  while (p < end) {
    // Sixteen bytes at a time while all are printable ASCII other than "&"
    // (as signed bytes those above 0x1F; the others are negative), then on
    // from the first that is not.
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(v, del_byte), _mm_cmpeq_epi8(v, amp_byte));
      const unsigned plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, below_space))) &
                             ~static_cast<unsigned>(_mm_movemask_epi8(odd));
      if (plain != 0xFFFF) {
        p += __builtin_ctz(~plain);
        break;
      }
      p += 16;
    }
    // Eight bytes at a time (the last few) while all are printable ASCII
    // other than "&".
    while (end - p >= 8) {
      uint64_t w;
      memcpy(&w, p, 8);
      constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
      uint64_t amp = w ^ (kOnes * '&');
      uint64_t del = w ^ (kOnes * 0x7F);
      uint64_t look = (w | ((w - kOnes * 0x20) & ~w) | ((amp - kOnes) & ~amp) | ((del - kOnes) & ~del)) & kHigh;
      if (look) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
      if (c == 0x7F) return false;
      if (c == '&' && p + 1 < end && p[1] == '#' && !PlainNumericReference(p + 2, end)) return false;
      p++;
      continue;
    }
    size_t len = c < 0xC2 ? size_t{0} : c < 0xE0 ? size_t{2} : c < 0xF0 ? size_t{3} : c < 0xF5 ? size_t{4} : size_t{0};
    if (len == 0 || static_cast<size_t>(end - p) < len) return false;
    char32_t cp = c & (0x7F >> len);
    for (size_t j = 1; j < len; j++) {
      if ((p[j] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[j] & 0x3F);
    }
    constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp <= 0x9F || Noncharacter(cp)) return false;
    p += len;
  }
  return true;
}

// True for a tag name the full parser writes as the tokenizer does.
bool PlainName(std::string_view name) {
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

uint64_t NameMemo::PackedByteByByte(std::string_view name) {
  uint64_t bytes = 0;
  for (size_t i = 0; i < name.size(); i++) bytes |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  return bytes;
}

bool NameMemo::FindLong(std::string_view name, TagInfo* info) {
  if (!PlainName(name)) return false;
  *info = InfoOf(name);
  return true;
}

bool NameMemo::Fill(std::string_view name, uint64_t bytes, TagInfo* info) {
  Entry& e = entries_[Slot(bytes, name.size())];
  e.bytes = bytes;
  e.size = static_cast<uint8_t>(name.size());
  e.plain = PlainName(name);
  e.info = e.plain ? InfoOf(name) : TagInfo{};
  *info = e.info;
  return e.plain;
}

SimpleTreeBuilder::SimpleTreeBuilder(std::string_view text, size_t base, TreeWatch* watch, bool lean,
                                     bool leave_rest)
    : text_(text),
      base_(base),
      tz_(text),
      watch_(watch),
      prune_(watch != nullptr && watch->Prunes()),
      lean_(lean || prune_),
      leave_rest_(leave_rest) {}

std::unique_ptr<Document> SimpleTreeBuilder::Build() {
  doc_ = std::make_unique<Document>();
  if (lean_) SkipText(true);
  Token t;
  for (;;) {
    if (prune_ && !skim_ && watch_->Skips()) {
      if (next_skip_ == skips_.size() && tz_.offset() > scanned_to_ && MaySkip()) ScanAhead(tz_.offset());
      if (next_skip_ < skips_.size() && skips_[next_skip_].begin == tz_.offset() && tz_.in_data() && !raw_) {
        tz_.SkipTo(skips_[next_skip_++].end);
        watch_->ReadTo(base_ + tz_.offset());
        continue;
      }
    }
    if (!tz_.Next(&t)) break;
    if (!Step(&t)) return nullptr;
    if (skim_ && leave_rest_) {
      leave_rest_ = false;
      if (RestChangesNothing(t.span.end)) {
        // (A whole input of plain characters is plain up to a tag's end.)
        if (!watch_->InputPlain() && !PlainCharacters(text_.substr(0, t.span.end))) return nullptr;
        doc_->plain_ = true;
        doc_->partial_ = true;
        return std::move(doc_);
      }
      if (!watch_->InputPlain() && !PlainCharacters(text_)) return nullptr;
    }
  }
  if (mode_ != Mode::kInBody && mode_ != Mode::kAfterBody && mode_ != Mode::kAfterAfterBody) return nullptr;
  if (leave_rest_ && !watch_->InputPlain() && !PlainCharacters(text_)) return nullptr;
  EndText(text_.size());
  doc_->plain_ = true;
  doc_->partial_ = skim_ || prune_;
  return std::move(doc_);
}

bool SimpleTreeBuilder::SpaceText(const Token& t) const {
  if (!undecoded_) return IsSpaceText(t.data);
  std::string_view raw = text_.substr(t.span.begin, t.span.size());
  if (raw.find('&') == std::string_view::npos) return IsSpaceText(raw);
  return IsSpaceText(DecodeEntities(raw, false));
}

int SimpleTreeBuilder::LeadingLineFeed(const Token& t) const {
  char c = text_[t.span.begin];
  bool lf;
  if (!undecoded_) {
    lf = !t.data.empty() && t.data[0] == '\n';
  } else if (c == '&') {
    std::string first;
    lf = DecodeCharRef(text_.substr(t.span.begin), false, &first) > 0 && first.starts_with('\n');
  } else {
    lf = c == '\n' || c == '\r';
  }
  if (!lf) return 0;
  return c == '\n' ? 1 : -1;
}

bool SimpleTreeBuilder::RestChangesNothing(size_t at) const {
  if (mode_ != Mode::kInBody || raw_ || open_text_ != nullptr) return false;
  // Text or an element a table holds where the rules allow neither goes
  // before the table.
  if (!marks_.table_parts.empty()) return false;
  for (int open : formatting_) {
    if (open > 0) return false;
  }
  if (active_.Last() != kNoEntry) return false;
  static const base::NeedleSet kReaching({{"<html", true}, {"<body", true}, {"<frameset", true}});
  return kReaching.Find(text_.substr(at)) == 0;
}

bool SimpleTreeBuilder::MaySkip() const {
  return mode_ == Mode::kInBody && whole_at_ == kNoWhole && !raw_ && !skip_lf_ && open_text_ == nullptr &&
         form_ == kNoForm && marks_.table_parts.empty() && active_.Last() == kNoEntry;
}

void SimpleTreeBuilder::ScanAhead(size_t at) {
  skips_.clear();
  next_skip_ = 0;
  ahead_.clear();
  ahead_names_.clear();
  // What the rules find on the stack as it stands.
  const int64_t li = Nearest(marks_.li), dd_dt = Nearest(marks_.dd_dt), stop = Nearest(marks_.stop);
  const Ahead below{"", open_.back().kind, kUnknownTag, kNoSpan, PInButtonScope(), li >= 0 && stop == li,
                    dd_dt >= 0 && stop == dd_dt};
  size_t buttons = marks_.button.size(), formatting = 0, anchors = 0;
  Tokenizer scan(text_);
  scan.set_skim(true);
  Token& t = ahead_token_;
  PlainTag& plain = ahead_tag_;
  // True for an end tag the build takes as the tags say: the current
  // element's own.
  auto takes_end = [&](std::string_view name) {
    if (ahead_.empty() || !SameName(name, ahead_.back().name)) return false;
    const Ahead& top = ahead_.back();
    if (top.kind & kFormatting) --formatting;
    if (top.kind & kButton) --buttons;
    if (top.id == GUMBO_TAG_A) --anchors;
    ahead_.pop_back();
    return true;
  };
  // Whether the watch may want an element of a known name, asked once per
  // name in a read (nothing is started meanwhile): 0 not asked yet, 1 no,
  // 2 maybe (then asked of each start tag).
  uint8_t named[kUnknownTag] = {};
  auto may_want = [&](uint16_t id, std::string_view name) {
    if (id >= kUnknownTag) return true;
    if (named[id] == 0) named[id] = watch_->MayWantName(name) ? 2 : 1;
    return named[id] == 2;
  };
  // The same for a start tag without repeated attribute names, inserted
  // where the tags say; wanted asks the watch of it.
  auto takes_start = [&](std::string_view name, Span span, auto&& wanted) {
    TagInfo info;
    if (!names_.Find(name, text_, &info)) return false;
    const Ahead& top = ahead_.empty() ? below : ahead_.back();
    const uint32_t kind = info.kind;
    if ((kind & (kGiveUp | kTablePart | kSkipLf)) || info.id == GUMBO_TAG_HEAD || info.id == GUMBO_TAG_FORM ||
        info.id == GUMBO_TAG_NOBR) {
      return false;
    }
    if ((kind & kListItem) && (info.id == GUMBO_TAG_LI ? top.li_closes : top.dd_dt_closes)) return false;
    if ((kind & kClosesP) && top.p_in_scope) return false;
    if ((kind & kHeading) && (top.kind & kHeading)) return false;
    if ((kind & kButton) && buttons > 0) return false;
    // No more than three formatting elements in the list, so that none
    // leaves it for a fourth of its kind; an a inside an a is the adoption
    // agency's.
    if ((kind & kFormatting) && (formatting >= 3 || (info.id == GUMBO_TAG_A && anchors > 0))) return false;
    if (may_want(info.id, name) && wanted()) return false;
    if (kind & kVoid) return true;
    const bool stops_walk = (kind & kSpecial) && !(kind & kWalkedPast);
    const bool p_in_scope = (kind & kP) ? true : (kind & kButton) ? false : top.p_in_scope;
    const bool li_closes = info.id == GUMBO_TAG_LI ? true : stops_walk ? false : top.li_closes;
    const bool dd_dt_closes =
        (kind & kListItem) && info.id != GUMBO_TAG_LI ? true : stops_walk ? false : top.dd_dt_closes;
    // Filled in place: a copy of a new record would wait on its own stores.
    Ahead& open = ahead_.emplace_back();
    open.name = name;
    open.kind = kind;
    open.id = info.id;
    open.tag = span;
    open.p_in_scope = p_in_scope;
    open.li_closes = li_closes;
    open.dd_dt_closes = dd_dt_closes;
    if (kind & kFormatting) ++formatting;
    if (kind & kButton) ++buttons;
    if (info.id == GUMBO_TAG_A) ++anchors;
    return true;
  };
  // True for a token the tokenizer read that the build takes as the tags
  // say, changing nothing but the stack of open elements (and the list of
  // active formatting elements, as the stack does).
  auto takes = [&]() {
    switch (t.type) {
      case TokenType::kText:
        return true;
      case TokenType::kComment:
        return text_[t.span.end - 1] == '>';
      case TokenType::kEndTag:
        return takes_end(t.name);
      case TokenType::kStartTag:
        break;
      default:
        return false;
    }
    for (const TokenAttribute& a : t.attrs) {
      if (a.duplicate) return false;
    }
    return takes_start(ahead_names_.emplace_back(t.name), t.span, [&] { return watch_->Wanted(t, text_); });
  };
  // Text and plain tags are read here (text passed over to the next "<"
  // that opens markup); every other token, and the content of a raw-text
  // element, by the tokenizer, which reads them exactly.
  size_t pos = at;
  size_t end = at;  // where the tag the build must take begins
  bool in_data = true;
  // (The watch hears how far the read went every so many bytes.)
  constexpr size_t kReadToEvery = size_t{256} << 10;
  size_t look_at = std::min(at + kReadToEvery, text_.size());  // where stops() has more to do
  // True where the read stops, at the end of the input; else tells the
  // watch when it is time.
  auto stops = [&] {
    end = pos;
    if (pos < look_at) return false;
    if (pos >= text_.size()) return true;
    watch_->ReadTo(base_ + pos);
    look_at = std::min(pos + kReadToEvery, text_.size());
    return false;
  };
  for (;;) {
    if (stops()) break;
    if (in_data) {
      // Text is taken whatever it holds: it is passed over in the read of
      // the tag after it.
      const size_t text = pos;
      const bool read = plain_read::ReadPlainTagAfterText(text_, &pos, &plain);
      if (pos != text && stops()) break;
      if (read) {
        const std::string_view name(text_.data() + plain.name.begin, plain.name.size());
        const bool taken = plain.end_tag ? takes_end(name) : takes_start(name, plain.span, [&] {
          return watch_->WantedPlain(plain, text_);
        });
        if (!taken) break;
        pos = plain.span.end;
        continue;
      }
    }
    if (in_data) scan.SkipTo(pos);
    if (!scan.Next(&t) || !takes()) break;
    pos = scan.offset();
    in_data = scan.in_data();
  }
  scanned_to_ = end;
  size_t from = at;
  for (const Ahead& open : ahead_) {
    if (open.tag.begin > from) skips_.push_back(Span{from, open.tag.begin});
    // The content of raw text is no run of elements.
    if (open.kind & kRawText) return;
    from = open.tag.end;
  }
  if (end > from) skips_.push_back(Span{from, end});
}

void SimpleTreeBuilder::NoteClosed(Node* el) {
  if (!watch_ || !el || skim_) return;
  if (watch_->Closed(el)) {
    skim_ = true;
    undecoded_ = true;
    tz_.set_skim(true);
    return;
  }
  if (prune_) {
    if (whole_at_ == kNoWhole && watch_->Drop(el)) Remove(el);
  } else if (watch_->Prunes()) {
    // From here on the build is lean outside what the watch reads whole.
    prune_ = true;
    if (!lean_) {
      lean_ = true;
      SkipText(true);
    }
  }
}

void SimpleTreeBuilder::Remove(Node* el) {
  Node* parent = el->parent_;
  if (el->prev_) {
    el->prev_->next_ = nullptr;
  } else {
    parent->first_child_ = nullptr;
  }
  parent->last_child_ = el->prev_;
  std::vector<Node*>& stack = recycle_stack_;
  stack.push_back(el);
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    for (Node* c = n->first_child_; c; c = c->next_) stack.push_back(c);
    doc_->Recycle(n);
  }
}

void SimpleTreeBuilder::Begin(Node* el, bool stays_open) {
  if (!el || !watch_) return;
  watch_->Started(el);
  if (prune_ && stays_open && whole_at_ == kNoWhole && watch_->Whole(el)) {
    whole_at_ = open_.size();
    lean_ = false;
    SkipText(false);
  }
}

void SimpleTreeBuilder::EndWhole() {
  if (whole_at_ == kNoWhole || open_.size() != whole_at_) return;
  whole_at_ = kNoWhole;
  lean_ = true;
  SkipText(true);
}

void SimpleTreeBuilder::SkipText(bool skip) {
  if (skim_) return;
  undecoded_ = skip;
  tz_.set_skip_text(skip);
}

void SimpleTreeBuilder::InsertText(Node* parent, Token* t, size_t skip) {
  if (skim_ || (lean_ && !raw_)) {
    skim_text_open_ = true;
    return;
  }
  Node* last = parent->last_child_;
  if (last && last->type_ == NodeType::kText) {
    last->str_.append(t->data, skip);
    return;
  }
  Node* n = doc_->NewNode(NodeType::kText);
  if (skip == 0) {
    n->str_ = std::move(t->data);
  } else {
    n->str_.assign(t->data, skip);
  }
  size_t begin = t->span.begin + skip;
  if (text_[begin] == '\r' && begin + 1 < text_.size() && text_[begin + 1] == '\n') begin++;
  n->start_tag_ = At({begin, t->span.end});
  Append(parent, n);
  open_text_ = n;
}

void SimpleTreeBuilder::EndText(size_t at) {
  skim_text_open_ = false;
  if (!open_text_) return;
  open_text_->start_tag_.end = at + base_;
  open_text_ = nullptr;
}

void SimpleTreeBuilder::InsertComment(Node* parent, Token* t) {
  EndText(t->span.begin);
  if (skim_ || lean_) return;
  Node* n = doc_->NewNode(NodeType::kComment);
  n->str_ = std::move(t->data);
  n->start_tag_ = At(t->span);
  Append(parent, n);
}

void SimpleTreeBuilder::Append(Node* parent, Node* child) {
  child->parent_ = parent;
  child->prev_ = parent->last_child_;
  if (parent->last_child_) {
    parent->last_child_->next_ = child;
  } else {
    parent->first_child_ = child;
  }
  parent->last_child_ = child;
}

bool SimpleTreeBuilder::MakeElement(Token* t, Node** out) {
  *out = nullptr;
  for (const TokenAttribute& a : t->attrs) {
    if (a.duplicate) return false;
  }
  EndText(t->span.begin);
  if (skim_) return true;
  Node* el = doc_->NewNode(NodeType::kElement);
  el->str_ = t->name;
  el->attrs_.reserve(t->attrs.size());
  for (TokenAttribute& a : t->attrs) {
    el->attrs_.push_back(Attribute{AttrNamespace::kNone, std::move(a.name), std::move(a.value)});
  }
  el->start_tag_ = At(t->span);
  *out = el;
  return true;
}

bool SimpleTreeBuilder::InsertElement(Token* t, uint32_t kind, uint16_t id) {
  std::vector<Attribute> kept;
  if ((kind & kFormatting) && skim_) {
    // A skim makes no element to keep the attributes the list compares,
    // and leaves their values undecoded.
    tz_.DecodeSkimmedValues(t);
    for (const TokenAttribute& a : t->attrs) kept.push_back(Attribute{AttrNamespace::kNone, a.name, a.value});
  }
  Node* el;
  if (!MakeElement(t, &el)) return false;
  if (el) Append(Current(), el);
  Begin(el, !(kind & kVoid));
  if (kind & kVoid) {
    NoteClosed(el);
    return true;
  }
  Push(el, kind, t->name, id == kLookUp ? InfoOf(t->name).id : id);
  if (kind & kFormatting) {
    int32_t dropped;
    const int32_t e = active_.Add(FormattingIndex(kind), kind, el, std::move(kept),
                                  static_cast<int32_t>(open_.size() - 1), &dropped);
    if (dropped != kNoEntry) open_[static_cast<size_t>(dropped)].entry = kNoEntry;
    open_.back().entry = e;
  }
  return true;
}

void SimpleTreeBuilder::Push(Node* el, uint32_t kind, std::string_view name, uint16_t id) {
  open_.push_back({el, kind, std::string(name), id});
  Mark();
  if (kind & kFormatting) formatting_[FormattingIndex(kind)]++;
}

void SimpleTreeBuilder::Reconstruct(const Token& t) {
  int32_t e = active_.FirstToReopen();
  if (e == kNoEntry) return;
  EndText(t.span.begin);
  for (; e != kNoEntry; e = active_.at(e).next) {
    const std::string_view name = kFormattingTags[active_.at(e).tag];
    Node* el = nullptr;
    if (!skim_) {
      el = doc_->NewNode(NodeType::kElement);
      el->str_ = name;
      el->attrs_ = active_.AttrsOf(e);
      Append(Current(), el);
    }
    Begin(el, true);
    Push(el, active_.at(e).kind, name, InfoOf(name).id);
    open_.back().entry = e;
    active_.at(e).open_at = static_cast<int32_t>(open_.size() - 1);
    if (el) active_.at(e).node = el;
  }
}

void SimpleTreeBuilder::ReconstructForText(Token* t) {
  const bool undecoded = undecoded_;
  Reconstruct(*t);
  if (undecoded && !lean_ && !skim_) tz_.DecodeSkippedText(t);
}

void SimpleTreeBuilder::Pop(const Token& t) {
  EndText(t.span.begin);
  const bool form = open_.size() - 1 == form_;
  Open& o = open_.back();
  // The full parser keeps no end tag for a form, which it takes off the
  // stack by another road.
  if (!form && o.node) o.node->end_tag_ = At(t.span);
  if (form) form_ = kNoForm;
  PopOpen();
}

void SimpleTreeBuilder::PopImplied(const Token* t) {
  Open& o = open_.back();
  if (t && t->type == TokenType::kEndTag && o.node && t->name == o.name) o.node->end_tag_ = At(t->span);
  PopOpen();
}

void SimpleTreeBuilder::PopOpen() {
  Open& o = open_.back();
  if (o.kind & kFormatting) formatting_[FormattingIndex(o.kind)]--;
  if (o.entry != kNoEntry) active_.Closed(o.entry);
  Node* el = o.node;
  Unmark();
  open_.pop_back();
  EndWhole();
  NoteClosed(el);
}

std::vector<uint32_t>* SimpleTreeBuilder::MarksOf(const Open& o, int which) {
  switch (which) {
    case 0: return (o.kind & kP) ? &marks_.p : nullptr;
    case 1: return o.id == GUMBO_TAG_LI ? &marks_.li : nullptr;
    case 2: return (o.kind & kListItem) && o.id != GUMBO_TAG_LI ? &marks_.dd_dt : nullptr;
    case 3: return (o.kind & kButton) ? &marks_.button : nullptr;
    case 4: return (o.kind & kHeading) ? &marks_.heading : nullptr;
    case 5: return o.id == GUMBO_TAG_OL || o.id == GUMBO_TAG_UL ? &marks_.lists : nullptr;
    case 6: return (o.kind & kSpecial) ? &marks_.special : nullptr;
    case 7: return (o.kind & kSpecial) && !(o.kind & kWalkedPast) ? &marks_.stop : nullptr;
    case 8: return (o.kind & kClosesP) && !(o.kind & kSpecial) ? &marks_.maybe : nullptr;
    case 9: return (o.kind & kTablePart) ? &marks_.table_parts : nullptr;
    case 10:
      return o.id == GUMBO_TAG_TABLE || o.id == GUMBO_TAG_CAPTION || o.id == GUMBO_TAG_TD || o.id == GUMBO_TAG_TH
                 ? &marks_.scope
                 : nullptr;
    default: return &marks_.by_id[o.id];
  }
}

void SimpleTreeBuilder::Mark() {
  Open& o = open_.back();
  for (int which = 0; which < kMarkLists; ++which) {
    if (auto* at = MarksOf(o, which)) {
      at->push_back(static_cast<uint32_t>(open_.size() - 1));
      o.marks |= static_cast<uint16_t>(1 << which);
    }
  }
}

void SimpleTreeBuilder::Unmark() {
  const Open& o = open_.back();
  for (uint16_t m = o.marks; m != 0; m &= static_cast<uint16_t>(m - 1)) MarksOf(o, __builtin_ctz(m))->pop_back();
}

bool SimpleTreeBuilder::PInButtonScope() const {
  return Nearest(marks_.p) > std::max(Nearest(marks_.button), Nearest(marks_.scope));
}

bool SimpleTreeBuilder::CloseDownTo(size_t at, const Token& t) {
  if (form_ != kNoForm && form_ >= at) return false;
  EndText(t.span.begin);
  while (open_.size() > at) PopImplied(&t);
  return true;
}

bool SimpleTreeBuilder::CloseListItem(std::string_view tag, const Token& t) {
  const int64_t item = Nearest(tag == "li" ? marks_.li : marks_.dd_dt);
  // A list item is special itself: it is met only when no other special
  // element stands above it.
  if (item < 0 || Nearest(marks_.stop) != item) return true;
  if (Nearest(marks_.maybe) > item) return false;
  return CloseDownTo(static_cast<size_t>(item), t);
}

bool SimpleTreeBuilder::Step(Token* t) {
  if (t->type == TokenType::kSkipped || t->type == TokenType::kCData) return false;
  // A comment cut off by the end of the input ends differently in the
  // full parser's positions.
  if (t->type == TokenType::kComment && text_[t->span.end - 1] != '>') return false;
  switch (mode_) {
    case Mode::kInitial:
      if (t->type == TokenType::kDoctype) {
        if (!t->has_name || t->name != "html" || t->has_public_id || t->force_quirks) return false;
        if (t->has_system_id && t->system_id != "about:legacy-compat") return false;
        Node* dt = doc_->CreateDoctype(t->name, "", t->system_id);
        Append(doc_->root(), dt);
        mode_ = Mode::kBeforeHtml;
        return true;
      }
      if (t->type == TokenType::kText && SpaceText(*t)) return true;
      if (t->type == TokenType::kComment) {
        InsertComment(doc_->root(), t);
        return true;
      }
      doc_->set_quirks_mode(QuirksMode::kQuirks);
      mode_ = Mode::kBeforeHtml;
      [[fallthrough]];
    case Mode::kBeforeHtml:
      if (t->type == TokenType::kText && SpaceText(*t)) return true;
      if (t->type == TokenType::kComment) {
        InsertComment(doc_->root(), t);
        return true;
      }
      if (t->type != TokenType::kStartTag || t->name != "html") return false;
      {
        Node* el;
        if (!MakeElement(t, &el)) return false;
        if (el) Append(doc_->root(), el);
        Begin(el, true);
        Push(el, kSpecial, t->name, GUMBO_TAG_HTML);
      }
      mode_ = Mode::kBeforeHead;
      return true;
    case Mode::kBeforeHead:
      if (t->type == TokenType::kText && SpaceText(*t)) return true;
      if (t->type == TokenType::kComment) {
        InsertComment(Current(), t);
        return true;
      }
      if (t->type != TokenType::kStartTag || t->name != "head") return false;
      if (!InsertElement(t, kSpecial, GUMBO_TAG_HEAD)) return false;
      mode_ = Mode::kInHead;
      return true;
    case Mode::kInHead:
      return InHead(t);
    case Mode::kAfterHead:
      if (t->type == TokenType::kText && SpaceText(*t)) {
        InsertText(Current(), t, 0);
        return true;
      }
      if (t->type == TokenType::kComment) {
        InsertComment(Current(), t);
        return true;
      }
      if (t->type != TokenType::kStartTag || t->name != "body") return false;
      if (!InsertElement(t, kSpecial, GUMBO_TAG_BODY)) return false;
      mode_ = Mode::kInBody;
      return true;
    case Mode::kInBody:
      return InBody(t);
    case Mode::kAfterBody:
    case Mode::kAfterAfterBody:
      if (t->type == TokenType::kText && SpaceText(*t)) {
        // As in the body (with elements left open, in the current one).
        ReconstructForText(t);
        InsertText(Current(), t, 0);
        return true;
      }
      if (t->type == TokenType::kComment) {
        InsertComment(mode_ == Mode::kAfterBody ? open_[0].node : doc_->root(), t);
        return true;
      }
      if (mode_ == Mode::kAfterBody && t->type == TokenType::kEndTag && t->name == "html") {
        if (open_[0].node) open_[0].node->end_tag_ = At(t->span);
        mode_ = Mode::kAfterAfterBody;
        return true;
      }
      return false;
  }
  return false;
}

bool SimpleTreeBuilder::InHead(Token* t) {
  if (raw_) return RawContent(t);
  switch (t->type) {
    case TokenType::kText:
      if (!SpaceText(*t)) return false;
      InsertText(Current(), t, 0);
      return true;
    case TokenType::kComment:
      InsertComment(Current(), t);
      return true;
    case TokenType::kEndTag:
      if (t->name != "head") return false;
      Pop(*t);
      mode_ = Mode::kAfterHead;
      return true;
    case TokenType::kStartTag: {
      uint32_t kind = KindOf(t->name);
      if (!(kind & kHeadContent)) return false;
      return StartRawOrVoid(t, kind);
    }
    default:
      return false;
  }
}

bool SimpleTreeBuilder::StartRawOrVoid(Token* t, uint32_t kind) {
  if (kind & kVoid) return InsertElement(t, kind);
  if (!(kind & kRawText)) return false;
  if (!InsertElement(t, kind)) return false;
  raw_ = true;
  skip_lf_ = (kind & kSkipLf) != 0;
  if (lean_) SkipText(false);
  return true;
}

bool SimpleTreeBuilder::RawContent(Token* t) {
  if (t->type == TokenType::kText) {
    size_t skip = 0;
    if (skip_lf_) {
      skip_lf_ = false;
      int lf = LeadingLineFeed(*t);
      if (lf < 0) return false;  // a CR LF: leave it to the full parser
      skip = static_cast<size_t>(lf);
    }
    if (skip < TextSize(*t)) InsertText(Current(), t, skip);
    return true;
  }
  if (t->type != TokenType::kEndTag || t->name != CurrentName()) return false;
  raw_ = false;
  skip_lf_ = false;
  if (lean_) SkipText(true);
  Pop(*t);
  return true;
}

bool SimpleTreeBuilder::InBody(Token* t) {
  if (raw_) return RawContent(t);
  if (!marks_.table_parts.empty()) {
    const Took took = InTables(t);
    if (took != Took::kBody) return took == Took::kDone;
  }
  switch (t->type) {
    case TokenType::kText: {
      size_t skip = 0;
      if (skip_lf_) {
        skip_lf_ = false;
        int lf = LeadingLineFeed(*t);
        if (lf < 0) return false;
        skip = static_cast<size_t>(lf);
      }
      if (skip < TextSize(*t)) {
        ReconstructForText(t);
        InsertText(Current(), t, skip);
      }
      return true;
    }
    case TokenType::kComment:
      skip_lf_ = false;
      InsertComment(Current(), t);
      return true;
    case TokenType::kEndTag:
      skip_lf_ = false;
      return EndTagInBody(t);
    case TokenType::kStartTag:
      skip_lf_ = false;
      return StartTagInBody(t);
    default:
      return false;
  }
}

bool SimpleTreeBuilder::StartTagInBody(Token* t) {
  if (!PlainName(t->name)) return false;
  const TagInfo info = InfoOf(t->name);
  const uint32_t kind = info.kind;
  if (kind & kGiveUp) return false;
  if (kind & kTablePart) {
    // Parts of a table outside one are ignored (in cells and captions
    // they first close those: see InTables).
    if (info.id != GUMBO_TAG_TABLE) return true;
    // A table closes the p in button scope but in quirks mode.
    if (doc_->quirks_mode() != QuirksMode::kQuirks && PInButtonScope() && !CloseP(*t)) return false;
    return InsertElement(t, kind, info.id);
  }
  if ((kind & kListItem) && !CloseListItem(t->name, *t)) return false;
  // A start tag of main, search or dialog may not close the p to the full
  // parser.
  if ((kind & kClosesP) && PInButtonScope() && (!(kind & kSpecial) || !CloseP(*t))) return false;
  // A heading's start tag closes a heading that is the current node.
  if ((kind & kHeading) && (open_.back().kind & kHeading)) {
    EndText(t->span.begin);
    PopImplied(t);
  }
  if ((kind & kButton) && !marks_.button.empty()) return false;
  // main, search and dialog may be special to the full parser, which then
  // reopens no formatting element for them.
  if ((kind & kClosesP) && !(kind & kSpecial) && active_.FirstToReopen() != kNoEntry) return false;
  const bool special = (kind & (kSpecial | kClosesP)) != 0;
  if (!special || (kind & kReconstructs)) {
    // An a start tag first closes the a still in the list; a nobr start
    // tag the nobr still open.
    if (t->name == "a" && active_.LastOf(FormattingIndex(kind)) != kNoEntry &&
        !CloseEntry(*t, active_.LastOf(FormattingIndex(kind)))) {
      return false;
    }
    Reconstruct(*t);
    if (t->name == "nobr" && formatting_[FormattingIndex(kind)] > 0) {
      const int32_t e = active_.LastOf(FormattingIndex(kind));
      if (e == kNoEntry || active_.at(e).open_at == kNoEntry || !CloseEntry(*t, e)) return false;
      Reconstruct(*t);
    }
  }
  if (t->name == "form") {
    if (form_ != kNoForm || !InsertElement(t, kind)) return false;
    form_ = open_.size() - 1;
    return true;
  }
  if (kind & kVoid) return InsertElement(t, kind, info.id);
  if (kind & kRawText) return StartRawOrVoid(t, kind);
  if (!InsertElement(t, kind, info.id)) return false;
  skip_lf_ = (kind & kSkipLf) != 0;
  return true;
}

bool SimpleTreeBuilder::EndTagInBody(Token* t) {
  if (t->name == "body" || t->name == "html") {
    // The elements still open stay so (and take what white space comes
    // after).
    Node* body = open_[1].node;
    if (body) body->end_tag_ = At(t->span);
    if (t->name == "html") {
      if (open_[0].node) open_[0].node->end_tag_ = At(t->span);
      if (body) body->end_tag_ = kNoSpan;
      mode_ = Mode::kAfterAfterBody;
    } else {
      mode_ = Mode::kAfterBody;
    }
    return true;
  }
  Open& cur = open_.back();
  if (open_.size() > 2 && t->name == cur.name) {
    if (cur.kind & kFormatting) {
      // The current element of the name closes when it is the last entry
      // of its tag in the list or not in the list (the limit took it
      // out); otherwise the list decides.
      if (cur.entry != kNoEntry && cur.entry == active_.LastOf(FormattingIndex(cur.kind))) {
        active_.Remove(cur.entry);
        cur.entry = kNoEntry;
      }
      if (cur.entry == kNoEntry) {
        Pop(*t);
        return true;
      }
    } else {
      // The full parser takes a form off the stack without ending the
      // text before its end tag, which then lands after the form. (While
      // skimming no text is open; a text token since the form began
      // counts alike.)
      if (open_.size() - 1 == form_ && (open_text_ || skim_text_open_)) return false;
      Pop(*t);
      return true;
    }
  }
  const TagInfo info = InfoOf(t->name);
  if (info.kind & kGiveUp) return false;
  // Outside tables the end tag of a part of one is ignored (in cells and
  // captions InTables takes these first).
  if (info.kind & kTablePart) return true;
  if (info.kind & kFormatting) return EndFormatting(*t, info.kind);
  if (!PlainName(t->name) || t->name == "form") return false;
  if (t->name == "p") return EndP(t);
  if (t->name == "br") {
    // Read as a br start tag without attributes (an element of no tag).
    Reconstruct(*t);
    return AppendFromEndTag("br", t);
  }
  int64_t target;
  // Scopes end at the nearest table, cell or caption.
  if (info.kind & kHeading) {
    target = Nearest(marks_.heading);
    if (target < Nearest(marks_.scope)) target = -1;
  } else if (info.id == GUMBO_TAG_LI) {
    target = Nearest(marks_.li);
    if (target < std::max(Nearest(marks_.lists), Nearest(marks_.scope))) target = -1;
  } else if (info.kind & (kBlockEnd | kListItem)) {
    target = Nearest(marks_.by_id[info.id]);
    if (target < Nearest(marks_.scope)) target = -1;
  } else {
    // Any other end tag closes the nearest element of its name when no
    // special element stands above that one, and is ignored otherwise.
    // The full parser reads all names it does not know as one.
    if (info.id == kUnknownTag) return false;
    // main, search and dialog may close as blocks do.
    if ((info.kind & kClosesP) && !(info.kind & kSpecial)) return false;
    const int64_t special = Nearest(marks_.special);
    if (Nearest(marks_.maybe) > special) return false;
    target = Nearest(marks_.by_id[info.id]);
    if (target < special) target = -1;
  }
  // An end tag with no element to close is ignored.
  if (target < 2) return true;
  return CloseDownTo(static_cast<size_t>(target), *t);
}

bool SimpleTreeBuilder::EndP(Token* t) {
  if (PInButtonScope()) return CloseDownTo(static_cast<size_t>(Nearest(marks_.p)), *t);
  return AppendFromEndTag("p", t);
}

bool SimpleTreeBuilder::AppendFromEndTag(const char* name, Token* t) {
  EndText(t->span.begin);
  if (skim_) return true;
  Node* el = doc_->NewNode(NodeType::kElement);
  el->str_ = name;
  Append(Current(), el);
  Begin(el, false);
  NoteClosed(el);
  return true;
}

bool SimpleTreeBuilder::EndFormatting(const Token& t, uint32_t kind) {
  const int32_t e = active_.LastOf(FormattingIndex(kind));
  if (e == kNoEntry) return true;
  return CloseEntry(t, e);
}

bool SimpleTreeBuilder::CloseEntry(const Token& t, int32_t e) {
  const int32_t at = active_.at(e).open_at;
  if (at == kNoEntry) {
    active_.Remove(e);
    return true;
  }
  if (Nearest(marks_.special) > at || Nearest(marks_.maybe) > at) return false;
  EndText(t.span.begin);
  while (open_.size() > static_cast<size_t>(at)) PopImplied(&t);
  active_.Remove(e);
  return true;
}

}  // namespace simple_build

bool TreeWatch::WantedPlain(const PlainTag& start_tag, std::string_view input) const {
  Token t;
  PlainTagToken(start_tag, input, &t);
  return Wanted(t, input);
}

bool PlainInput(std::string_view input) { return simple_build::PlainCharacters(input); }

std::unique_ptr<Document> BuildSimpleTree(std::string_view input, TreeWatch* watch, bool lean) {
  size_t base = 0;
  if (input.starts_with(simple_build::kBom)) {
    input.remove_prefix(simple_build::kBom.size());
    base = simple_build::kBom.size();
  }
  // A build that may leave the rest unread checks the characters it reads.
  const bool leave_rest = watch != nullptr && watch->LeavesRest();
  if (!leave_rest && !simple_build::PlainCharacters(input)) return nullptr;
  simple_build::SimpleTreeBuilder b(input, base, watch, lean, leave_rest);
  return b.Build();
}

}  // namespace html
