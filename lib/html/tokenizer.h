// An HTML tokenizer that reports every token with its exact byte span.
//
// The spans of the tokens tile the input: each token begins where the one
// before it ended, the first at 0 and the last ends at the input's size, so a
// rewriter can copy or replace the bytes of any token and keep all others.
// Tag and attribute names come out lower-cased (ASCII), attribute values and
// text with character references decoded, CR and CR LF as LF and NUL as U+FFFD
// (NUL in ordinary text is kept, as a browser's tokenizer does). After a start
// tag of script, style, textarea, title, xmp, iframe, noembed, noframes,
// noscript (scripting on) or plaintext, the element's content is one text token
// up to its end tag, so markup inside it is never a tag.
//
// The tokenizer knows nothing of the tree. A caller that tracks foreign content
// (SVG, MathML) may say so with set_foreign(): raw-text switching is then off
// and "<![CDATA[" opens a CDATA section.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace html {

// A byte range [begin, end) of the input.
struct Span {
  size_t begin = 0;
  size_t end = 0;
  size_t size() const { return end - begin; }
  bool operator==(const Span&) const = default;
};

enum class TokenType {
  kText,       // character data (also the content of raw-text elements)
  kStartTag,   // <name ...> or <name .../>
  kEndTag,     // </name ...>
  kComment,    // <!-- ... -->, and bogus comments such as <? ...> or <!x>
  kDoctype,    // <!DOCTYPE ...>
  kCData,      // <![CDATA[ ... ]]> in foreign content
  kSkipped,    // bytes that make no token: "</>" and a tag cut off by the end
};

// One attribute of a tag as written.
struct TokenAttribute {
  std::string name;       // lower-cased
  std::string value;      // decoded; empty for a bare attribute
  Span name_span;         // the name's raw bytes
  Span value_span;        // the value's raw bytes without quotes (empty at the name's end when bare)
  char quote = 0;         // '"', '\'' or 0 (unquoted or bare)
  bool has_value = false; // an "=" and a value were written
  bool duplicate = false; // an earlier attribute of the tag has the same name (a browser drops it)
};

// One token. Fields not used by its type are empty.
struct Token {
  TokenType type = TokenType::kText;
  Span span;                            // the raw bytes of the whole token
  std::string name;                     // tag name (lower-cased), doctype name
  std::vector<TokenAttribute> attrs;    // tags only, in source order
  bool self_closing = false;            // tags ending in "/>"
  std::string data;                     // text, comment or CDATA content
  // Doctype fields.
  std::string public_id, system_id;
  bool has_name = false, has_public_id = false, has_system_id = false, force_quirks = false;

  // The first attribute with the name (lower case), or nullptr.
  const TokenAttribute* Attr(std::string_view attr_name) const;
};

class Tokenizer {
 public:
  // Tokenizes a whole input from the data state.
  explicit Tokenizer(std::string_view input);

  // Tokenizes input as the content of a context element (fragment mode): for
  // a raw-text context ("script", "style", "title", "textarea", ...) the input
  // starts as that element's content and the first text runs to its end tag.
  // An empty or ordinary context is the same as the plain constructor.
  static Tokenizer Fragment(std::string_view input, std::string_view context_tag);

  // Reads the next token into *token; false at the end of the input.
  bool Next(Token* token);

  // Foreign content (SVG, MathML) from the next token on; see the file comment.
  void set_foreign(bool foreign) { foreign_ = foreign; }

  // While skimming, text, comment and CDATA data and attribute values are not
  // decoded (left empty); types, spans, names, attribute spans and flags are
  // as always. For a reader that checks the markup without keeping it.
  void set_skim(bool skim) { skim_ = skip_text_ = skim; }
  // The same for text, comment and CDATA data alone (attribute values are
  // decoded), from the next token on.
  void set_skip_text(bool skip) { skip_text_ = skip; }

  // Decodes the data of a text token in the data state that was read while
  // text was skipped, as it would have been read otherwise.
  void DecodeSkippedText(Token* t) const;

  // Decodes the attribute values of a tag token read while skimming, as
  // they would have been read otherwise.
  void DecodeSkimmedValues(Token* t) const;

  // Byte offset of the next token.
  size_t offset() const { return pos_; }

  // True while the next token is read in the data state (not in the content
  // of a raw-text element).
  bool in_data() const { return state_ == State::kData; }
  // Goes on from pos, leaving the bytes before it unread: for a caller that
  // knows their tokens already. REQUIRES: in_data(), and a token of the data
  // state begins at pos.
  void SkipTo(size_t pos) { pos_ = pos; }

 private:
  enum class State { kData, kRcdata, kRawtext, kScriptData, kPlaintext };

  void ReadText(Token* t);
  void ReadRawContent(Token* t);
  bool ReadTag(Token* t, bool end_tag);
  void ReadComment(Token* t);
  void ReadBogusComment(Token* t, size_t data_from);
  void ReadDoctype(Token* t);
  void ReadCData(Token* t);
  size_t FindRawEnd(size_t from) const;
  size_t FindScriptEnd(size_t from) const;
  bool IsAppropriateEndTag(size_t at) const;

  std::string_view in_;
  size_t pos_ = 0;
  State state_ = State::kData;
  static constexpr size_t kScanAttrs = 16;
  std::string raw_tag_;  // the element whose content is being read (raw states)
  std::unordered_set<std::string> seen_names_;  // attribute names of a tag with many
  bool foreign_ = false;
  bool skim_ = false;       // attribute values are not decoded
  bool skip_text_ = false;  // text, comment and CDATA data are not decoded
};

// All tokens of the input.
std::vector<Token> Tokenize(std::string_view input);

// The plain reads below (of tags and text the tokenizer reads the same way)
// are made in plain_read.cc; plain_read.h gives them in line.

// A start or end tag read by ReadPlainTag: spans of the input. Its names are
// written in lower case, so each is the name the tokenizer gives.
struct PlainTag {
  static constexpr size_t kMaxAttrs = 16;
  struct Attr {
    Span name;
    Span value;         // without quotes; empty at the name's end when bare
    char quote = 0;     // '"', '\'' or 0
    bool has_value = false;
  };
  bool end_tag = false;
  bool self_closing = false;
  Span span;  // the whole tag
  Span name;
  size_t attr_count = 0;
  Attr attrs[kMaxAttrs];

  // The attribute named attr (names are spans of input), or nullptr.
  const Attr* Find(std::string_view input, std::string_view attr) const;
};

// Reads the token of the data state at `at` (of HTML content, not foreign)
// when it is a tag that the tokenizer reads the same way and that is plain:
// a start tag with at most PlainTag::kMaxAttrs attributes, none repeated, or
// an end tag without attributes, names without upper-case letters or NUL,
// complete before the input's end, and not the start tag of a raw-text
// element (the tokenizer changes state there). False for any other token
// (text, comments, doctypes, ...): the tokenizer must read it.
bool ReadPlainTag(std::string_view input, size_t at, PlainTag* tag);

// Puts into *t the token the tokenizer gives for a plain tag of input while
// skimming (no attribute value decoded).
void PlainTagToken(const PlainTag& tag, std::string_view input, Token* t);

// True when a token of the data state that begins at `at` is no text token
// (a tag, comment, doctype or skipped bytes).
inline bool OpensMarkup(std::string_view input, size_t at) {
  if (at + 1 >= input.size() || input[at] != '<') return false;
  const char c = input[at + 1];
  return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '!' || c == '?' || (c == '/' && at + 2 < input.size());
}

// Where a text token of the data state that begins at `at` ends: the first
// offset after it where OpensMarkup, or the input's size.
size_t TextEnd(std::string_view input, size_t at);

// True for the elements whose content the tokenizer reads as raw text.
bool IsRawTextElement(std::string_view tag);

}  // namespace html
