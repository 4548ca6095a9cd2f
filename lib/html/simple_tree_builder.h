// The simple tree builder's own names, shared by the files of its rules
// (simple_tree.cc: the document and the body; simple_tree_tables.cc: tables).
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gumbo.h>

#include "lib/html/dom.h"
#include "lib/html/formatting_list.h"
#include "lib/html/tokenizer.h"

namespace html {

class TreeWatch;

namespace simple_build {


constexpr std::string_view kBom = "\xEF\xBB\xBF";

// What a tag name means to the builder.
enum Kind : uint32_t {
  kOrdinary = 0,
  kGiveUp = 1 << 0,       // the full parser's special handling: never simple
  kVoid = 1 << 1,         // no content, no end tag
  kClosesP = 1 << 2,      // its start tag closes an open p in button scope
  kSpecial = 1 << 3,      // stops the walk of an li, dd or dt start tag
  kFormatting = 1 << 5,   // kept in the list of active formatting elements
  kHeading = 1 << 6,      // h1 to h6
  kSkipLf = 1 << 7,       // a line feed right after its start tag is dropped
  kListItem = 1 << 8,     // li, dd, dt
  kHeadContent = 1 << 9,  // may stand in the head
  kRawText = 1 << 10,     // its content is raw text (script, style, title, textarea, ...)
  kP = 1 << 4,            // p
  kButton = 1 << 11,      // button
  kWalkedPast = 1 << 12,  // address, div, p: special, but the walk of a list item start tag goes on
  kReconstructs = 1 << 13,  // special, yet its start tag reopens the formatting elements closed too early
  kBlockEnd = 1 << 14,      // its end tag closes it and every element above it when it is in scope
  kTablePart = 1 << 15,     // table, caption, colgroup, col, tbody, thead, tfoot, tr, td, th
};

constexpr uint16_t kUnknownTag = GUMBO_TAG_UNKNOWN;

// The formatting elements; a kind holds the place of its tag here, plus one,
// in its top bits.
constexpr std::string_view kFormattingTags[] = {"a",     "b",      "big",    "code", "em", "font", "i",
                                                "nobr",  "s",      "small",  "strike", "strong", "tt", "u"};
constexpr int kFormattingShift = 16;
inline int FormattingIndex(uint32_t kind) { return (kind >> kFormattingShift) - 1; }

// What the builder knows of a tag name: its kind, and the full parser's
// number for it (kUnknownTag for a name it does not know). The full parser
// matches an end tag to an open element by that number, so to it all unknown
// names are one.
struct TagInfo {
  uint32_t kind = kOrdinary;
  uint16_t id = kUnknownTag;
};

TagInfo InfoOf(std::string_view tag);
uint32_t KindOf(std::string_view tag);
bool IsSpaceText(std::string_view s);
bool Noncharacter(char32_t cp);
bool PlainNumericReference(const unsigned char* p, const unsigned char* end);
bool PlainCharacters(std::string_view in);
bool PlainName(std::string_view name);

// What a scan ahead learns of the tag names it meets: whether a name is
// plain (PlainName) and what the builder knows of it (InfoOf), kept for
// names of up to eight bytes in a small table by their bytes, so that the
// names a page repeats cost a look-up in a table that stays in the cache.
class NameMemo {
 public:
  // False when name is not plain; else true with *info = InfoOf(name).
  // in: the input, which name may lie in (then read eight bytes at once).
  bool Find(std::string_view name, std::string_view in, TagInfo* info) {
    // A name the table holds is found in line.
    const size_t size = name.size();
    if (size - 1 >= 8) return FindLong(name, info);  // (empty or longer than a word)
    const uint64_t bytes = Packed(name, in);
    const Entry& e = entries_[Slot(bytes, size)];
    if (e.size == size && e.bytes == bytes) {
      *info = e.info;
      return e.plain;
    }
    return Fill(name, bytes, info);
  }

 private:
  struct Entry {
    uint64_t bytes = 0;
    uint8_t size = 0;  // 0: empty
    bool plain = false;
    TagInfo info;
  };
  static constexpr int kBits = 6;
  static size_t Slot(uint64_t bytes, size_t size) { return ((bytes + size) * 0x9E3779B97F4A7C15ULL) >> (64 - kBits); }
  // The bytes of a name of one to eight bytes in one word, read at once
  // where the name lies in `in` with eight bytes to read.
  static uint64_t Packed(std::string_view name, std::string_view in) {
    const auto from = reinterpret_cast<uintptr_t>(name.data()), in_from = reinterpret_cast<uintptr_t>(in.data());
    if (from < in_from || from + 8 > in_from + in.size()) [[unlikely]]
      return PackedByteByByte(name);
    uint64_t bytes;
    memcpy(&bytes, name.data(), 8);
    return name.size() < 8 ? bytes & ((uint64_t{1} << (8 * name.size())) - 1) : bytes;
  }
  static uint64_t PackedByteByByte(std::string_view name);
  // Find for a name of more than eight bytes, or none: looked at each time.
  static bool FindLong(std::string_view name, TagInfo* info);
  // Find for a shorter name (of the given bytes) that no entry holds: it
  // takes the entry of its slot.
  bool Fill(std::string_view name, uint64_t bytes, TagInfo* info);
  Entry entries_[1 << kBits];
};

class SimpleTreeBuilder {
 public:
  // leave_rest: the watch LeavesRest(), and the characters of the input are
  // not checked yet (only those read are).
  SimpleTreeBuilder(std::string_view text, size_t base, TreeWatch* watch, bool lean, bool leave_rest);

  std::unique_ptr<Document> Build();

 private:
  enum class Mode { kInitial, kBeforeHtml, kBeforeHead, kInHead, kAfterHead, kInBody, kAfterBody, kAfterAfterBody };

  // An open element: its node (nullptr once the builder only skims) and
  // its tag name.
  struct Open {
    Node* node;
    uint32_t kind;
    std::string name;
    uint16_t id = kUnknownTag;  // the full parser's number for the name
    int32_t entry = kNoEntry;   // its entry in the list of active formatting elements
    uint16_t marks = 0;         // the marks it stands in (see Marks), a bit each
  };
  static constexpr int32_t kNoEntry = FormattingList::kNone;
  static constexpr uint16_t kLookUp = 0xFFFF;  // an Open's id still to be looked up
  static constexpr size_t kNoForm = static_cast<size_t>(-1);

  Span At(Span s) const { return {s.begin + base_, s.end + base_}; }

  Node* Current() const { return open_.back().node; }
  const std::string& CurrentName() const { return open_.back().name; }

  // White-space text (while skimming, when no data is decoded, read from
  // its bytes; character references are decoded only when there are any).
  bool SpaceText(const Token& t) const;

  // The length of a text token's text (while skimming, of its bytes: empty
  // exactly when the text is).
  size_t TextSize(const Token& t) const { return undecoded_ ? t.span.size() : t.data.size(); }

  // How many bytes of a text token (non-empty) a dropped leading line feed
  // takes: 1 when it begins with a line feed byte, 0 when its text does not
  // begin with a line feed, -1 when the line feed comes from other bytes (a
  // CR LF or a character reference: left to the full parser).
  int LeadingLineFeed(const Token& t) const;

  // True when no token from offset at (where a token ended) on can change
  // a node made so far in the full parser's tree (see BuildSimpleTree).
  // The last node made is an element, so no later text joins a text node.
  bool RestChangesNothing(size_t at) const;

  // Tells the watch an element was closed; once it needs no more nodes the
  // builder only skims the rest. A pruning build drops what the watch no
  // longer needs.
  void NoteClosed(Node* el);

  // Takes a closed element, the last child of its parent, out of the tree
  // and gives its nodes back to the document.
  void Remove(Node* el);

  // An element was inserted and is about to be pushed at open_.size(): the
  // watch learns of it, and a pruning build reads its whole content when
  // the watch needs it.
  void Begin(Node* el, bool stays_open);

  // The element at open_[whole_at_] was popped: back to a lean build.
  void EndWhole();

  // A lean build decodes the text of raw-text elements alone (from the next
  // token on); a skim decodes none.
  void SkipText(bool skip);

  // Text into parent: joined to a text node that is its last child. A text
  // node's span runs from its first character (a CR LF counts from its LF)
  // to where the next node is inserted or an element is closed, as the full
  // parser records it: end tags of body and html in between do not end it.
  void InsertText(Node* parent, Token* t, size_t skip);

  // Ends the span of the text node still open at offset (of text_).
  void EndText(size_t at);

  void InsertComment(Node* parent, Token* t);

  // Appends without touching the document's tree epoch: nobody has counted
  // sibling places of a tree that is still being built.
  static void Append(Node* parent, Node* child);

  // The element of a start tag (nullptr while skimming); false for a tag that
  // repeats an attribute name (the full parser's reading of the names after
  // it differs).
  bool MakeElement(Token* t, Node** out);

  // Inserts the element of a start tag into the current node and opens it
  // unless it is void; a formatting element enters the list of active
  // formatting elements.
  bool InsertElement(Token* t, uint32_t kind, uint16_t id = kLookUp);

  // Opens an element inserted into the current node.
  void Push(Node* el, uint32_t kind, std::string_view name, uint16_t id);

  // Reopens the formatting elements closed too early (the entries at the
  // end of the list whose elements are closed), each as a copy of its
  // element without a start tag of its own, before the token at.
  void Reconstruct(const Token& t);

  // Reconstruct for a text token; a reopened element that a pruning build
  // reads whole takes the text, read undecoded, decoded.
  void ReconstructForText(Token* t);

  // Pops the current element, closed by its own end tag.
  void Pop(const Token& t);

  // Pops the current element, closed without an end tag of its own; an end
  // tag t that names it (the full parser's test) still counts as its own.
  void PopImplied(const Token* t = nullptr);

  void PopOpen();

  // Where the open elements of a few kinds stand in open_, nearest last:
  // what the rules look for on the stack is found without walking it.
  struct Marks {
    std::vector<uint32_t> p, li, dd_dt, button, heading, lists;
    std::vector<uint32_t> special;  // all the special elements
    std::vector<uint32_t> stop;     // special, except address, div and p
    std::vector<uint32_t> maybe;    // main, search, dialog: special perhaps (see the kind table)
    std::vector<uint32_t> table_parts;  // table, caption, colgroup, tbody, thead, tfoot, tr, td, th
    std::vector<uint32_t> scope;        // table, caption, td, th: where every scope of the rules ends
    std::vector<uint32_t> by_id[GUMBO_TAG_LAST];  // by the full parser's number for the name
  };

  // The nearest open element of a mark, or -1.
  static int64_t Nearest(const std::vector<uint32_t>& at) { return at.empty() ? int64_t{-1} : int64_t{at.back()}; }

  static constexpr int kMarkLists = 12;
  std::vector<uint32_t>* MarksOf(const Open& o, int which);
  // The element just pushed / about to be popped enters / leaves its marks.
  void Mark();
  void Unmark();

  // A p element in button scope: a p above the nearest button, table, cell
  // and caption.
  bool PInButtonScope() const;

  // Closes the open elements from the current one down to open_[at]
  // included, as generating implied end tags and popping until that element
  // is popped do (the formatting elements among them stay in the list of
  // active formatting elements, to be reopened). False (nothing closed)
  // when one of them is a form, which the full parser takes off the stack
  // by another road.
  bool CloseDownTo(size_t at, const Token& t);

  // An li (dd, dt) start tag: the walk of the standard from the current
  // node closes the first li (dd or dt) it meets, and stops at a special
  // element other than address, div and p. False (give up) where the full
  // parser may do otherwise: an element that only may be special stands in
  // the walk, or a form would be closed.
  bool CloseListItem(std::string_view tag, const Token& t);

  // Closes the p element in button scope (see CloseDownTo).
  bool CloseP(const Token& t) { return CloseDownTo(static_cast<size_t>(Nearest(marks_.p)), t); }

  bool Step(Token* t);

  bool InHead(Token* t);

  // A start tag of an element that is void or whose content the tokenizer
  // reads raw; false for any other.
  bool StartRawOrVoid(Token* t, uint32_t kind);

  // The content of a raw-text element and its end tag.
  bool RawContent(Token* t);

  bool InBody(Token* t);

  bool StartTagInBody(Token* t);

  bool EndTagInBody(Token* t);

  // A p end tag: closes the p in button scope; with none, the full parser
  // makes an empty p element of it (without a start tag of its own, and
  // reopening no formatting element).
  bool EndP(Token* t);
  // An end tag read as an empty element of that name, without source
  // span, closed at once.
  bool AppendFromEndTag(const char* name, Token* t);

  // The end tag of a formatting element (the adoption agency of the rules,
  // for the cases that move no node): closes the last entry of its tag (see
  // CloseEntry); one without an entry is ignored.
  bool EndFormatting(const Token& t, uint32_t kind);

  // Closes the element of an entry of the list of active formatting
  // elements with every element above it when none of those is special, and
  // takes the entry out of the list; an entry whose element is closed is
  // only taken out. Special elements above the entry's element make the
  // full parser move nodes: give up.
  bool CloseEntry(const Token& t, int32_t e);

  // Tables. The insertion mode of the rules inside a table is the one the
  // nearest table part on the stack of open elements gives (the rules'
  // reset of the insertion mode finds the same): a table part is only
  // inserted into the part that holds it, and every other element stands
  // in a cell or caption, so in a table, a section, a row or a column group
  // that part is the current element.
  enum class TableMode { kTable, kSection, kRow, kColumns, kCell, kCaption };
  // What InTables made of a token: taken, given up, left to the body's
  // rules (in a cell or caption), or to be read again in the mode that
  // closing the current part gave.
  enum class Took { kDone, kGiveUp, kBody, kAgain };

  TableMode TableModeAt(size_t at) const;

  static bool IsSection(uint16_t id);
  // The start tags that close a cell or caption, and a row, a section or a
  // column group before they are read again (col and colgroup too).
  static bool OpensTablePart(uint16_t id);

  // A token while a table part is open. Every step closes an element or
  // takes the token, so the reading again ends.
  Took InTables(Token* t);

  // The full parser's number for a tag name (kUnknownTag for a name not
  // written as the tokenizer writes it).
  static uint16_t IdOf(const Token& t) { return PlainName(t.name) ? InfoOf(t.name).id : kUnknownTag; }

  // In a cell or caption (open_[at]): the tags that close it or are
  // ignored there; the body's rules take the rest.
  Took InCellOrCaption(Token* t, size_t at, bool cell);

  // Closes the cell or caption at open_[at] with every element above it and
  // clears the list of active formatting elements to its marker. False
  // (nothing closed) when a form stands among them (see CloseDownTo).
  bool CloseCellOrCaption(size_t at, const Token& t);

  // Closes the current element, a table part, before the token t is read
  // again.
  Took CloseCurrentPart(const Token& t);

  // Inserts and opens an element that the rules imply before the token t
  // (tbody, tr, colgroup): no tag of its own.
  void InsertImplied(const Token& t, std::string_view name, uint16_t id);

  // A start tag in a table, section, row or column group.
  Took TableStartTag(Token* t, TableMode mode);

  // An end tag in a table, section, row or column group.
  Took TableEndTag(const Token& t, TableMode mode);

  static constexpr size_t kNoWhole = static_cast<size_t>(-1);

  // True where a pruning build may pass over whole elements (see
  // BuildSimpleTree): in the body's content, no table, form or formatting
  // element open, no raw text, no line feed to drop.
  bool MaySkip() const;

  // Reads the tags from offset at (where the build stands, MaySkip()) up to
  // the first the build must take itself (see BuildSimpleTree), and notes in
  // skips_ the runs of whole elements before it: from at up to the first
  // element still open there, from after each such element's start tag up
  // to the next one's, and from after the last up to that tag.
  void ScanAhead(size_t at);

  // An element open in a read of ScanAhead, and what the rules would find
  // on the stack were it the current element.
  struct Ahead {
    std::string_view name;  // of text_, or of ahead_names_
    uint32_t kind;
    uint16_t id;          // the full parser's number for the name
    Span tag;             // its start tag
    bool p_in_scope;      // a p is in button scope
    bool li_closes;       // an li start tag would close an li
    bool dd_dt_closes;    // a dd or dt start tag would close a dd or dt
  };

  std::string_view text_;
  size_t base_;
  Tokenizer tz_;
  std::unique_ptr<Document> doc_;
  Mode mode_ = Mode::kInitial;
  std::vector<Open> open_;
  int formatting_[std::size(kFormattingTags)] = {};  // open formatting elements by tag
  Marks marks_;
  FormattingList active_;  // the list of active formatting elements
  size_t form_ = kNoForm;      // the open form's place in open_
  Node* open_text_ = nullptr;  // the text node whose span has no end yet
  TreeWatch* watch_;
  bool prune_;                    // the watch Prunes() (once it does, it always does)
  bool lean_;                     // no comments, no text outside raw-text elements
  size_t whole_at_ = kNoWhole;    // a pruning build: open_ index of the element read whole
  std::vector<Node*> recycle_stack_;
  bool leave_rest_;               // the rest may be left unread (until the first stop is judged)
  bool skim_ = false;            // no more nodes are made: the rest is only checked
  bool undecoded_ = false;       // text tokens come without their decoded data
  bool skim_text_open_ = false;  // while skimming (or text is left out): text came since the last node
  bool raw_ = false;      // the current element's content is raw text
  bool skip_lf_ = false;  // a leading line feed of the next text is dropped
  std::vector<Span> skips_;  // runs of whole elements to pass over, in order (of text_)
  size_t next_skip_ = 0;     // the first of skips_ not passed yet
  size_t scanned_to_ = 0;    // where the last read of ScanAhead stopped
  std::vector<Ahead> ahead_;
  std::deque<std::string> ahead_names_;  // the names of the tags the tokenizer read in ScanAhead
  Token ahead_token_;
  PlainTag ahead_tag_;
  NameMemo names_;
};

}  // namespace simple_build
}  // namespace html
