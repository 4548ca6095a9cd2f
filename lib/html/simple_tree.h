// A fast tree builder for plain pages: markup whose tree the HTML tree
// construction rules build without any repair.
//
// Most stored pages are written by a serializer: an explicit
// `<html><head>...</head><body>...</body></html>`, every element closed by its
// own end tag, no forms or foreign content that need the parser's special
// modes. For such markup the tree is exactly the nesting of the tags (with
// the sections and rows a table implies), so one pass of our tokenizer
// builds it, several times faster than the full parser followed by a copy of
// its tree.
//
// The builder takes the input only when it is sure: the first token that would
// make the full parser do anything but insert a node where the tags say, or
// take one of the common repairs in the body (close open elements without
// their end tags as a list item, a block's start tag or an end tag does;
// reopen formatting elements closed too early; close misnested formatting
// elements with no block between them; ignore a stray end tag or make an
// empty p or br of it; build tables: implied sections, rows and column
// groups, cells and rows closing the open ones, end tags in table scope,
// formatting kept inside its cell or caption), makes it give up (the
// adoption agency moving nodes across a block, text or an element a table
// moves before itself, select, template, noscript, SVG or MathML, a
// character it replaces, a doctype that is not plain "html", markup before
// `<html>` or between `</head>` and `<body>` that is not white space or a
// comment, ...), and the caller parses with the full parser. When it takes the input, the Document equals
// the full parser's in every node, name, attribute, text, span and the quirks
// mode (tests compare the two on generated and mutated pages).
#pragma once

#include <memory>
#include <string_view>

#include "lib/html/dom.h"
#include "lib/html/tokenizer.h"

namespace html {

// Follows a build element by element, and may stop it making nodes.
class TreeWatch {
 public:
  virtual ~TreeWatch() = default;
  // el was inserted; in a plain tree its attributes, its ancestors and the
  // siblings before it stay as they are now.
  virtual void Started(Node* el) = 0;
  // el was closed (a void element right after Started): its subtree is
  // complete. True when the caller needs no more nodes.
  virtual bool Closed(Node* el) = 0;
  // True when the caller reads only the nodes made until Closed answers
  // true and need not learn whether the rest of the input is plain (see
  // BuildSimpleTree).
  virtual bool LeavesRest() const { return false; }

  // True when the caller reads some elements' content alone from here on
  // (asked at the start and after each Closed that answered false; once true
  // it stays so): the build is then lean (see below) except below the
  // elements for which Whole answers true right after Started, and an
  // element that Drop answers true for once it is closed is taken out of the
  // tree with its subtree. Such a tree is partial() even when the whole
  // input was read.
  virtual bool Prunes() const { return false; }
  // el (just Started) needs its whole subtree: its text and comments.
  virtual bool Whole(const Node* /*el*/) { return false; }
  // el was closed and neither it nor anything below it is needed.
  virtual bool Drop(const Node* /*el*/) { return false; }

  // True, while the build prunes, when Drop answers true for every closed
  // element that holds none of the elements of the start tags Wanted
  // passes: the build may then pass over such elements without making
  // them (see BuildSimpleTree).
  virtual bool Skips() const { return false; }
  // False when no element of the start tag (a token of the input, its
  // attribute values undecoded) can be one the caller needs whole or looks
  // for; asked only while Skips().
  virtual bool Wanted(const Token& /*start_tag*/, std::string_view /*input*/) const { return true; }
  // Wanted for a plain start tag of input (see ReadPlainTag); by default
  // Wanted of the token the tokenizer gives for it while skimming.
  virtual bool WantedPlain(const PlainTag& start_tag, std::string_view input) const;
  // False when Wanted is false for every start tag of this name (in lower
  // case), whatever its attributes; asked only while Skips(). Its answer
  // for a name may change only with Started and Closed.
  virtual bool MayWantName(std::string_view /*name*/) const { return true; }
  // Told, while Skips(), that the build has read the input up to offset
  // (counted from the input's start) meeting no start tag that Wanted
  // passes since the last Started: from time to time in a long read of the
  // tags ahead, and after each run of elements passed over.
  virtual void ReadTo(size_t /*offset*/) {}
  // True when the caller knows already that the whole input holds plain
  // characters only (PlainInput), false when it does not know (yet): a
  // build that leaves the rest unread then checks none of what it read.
  virtual bool InputPlain() const { return false; }
};

// True when input holds nothing the full parser's input stream changes or
// reports (the simple build's check of the characters it reads): no NUL or
// other control character besides tab, line feed, form feed and carriage
// return, well-formed UTF-8 without C1 controls or noncharacters, and
// numeric character references that both read alike.
bool PlainInput(std::string_view input);

// The tree of a whole document (input as given, a leading UTF-8 byte-order
// mark skipped with spans counted from the input's start), or nullptr when
// the input is not plain (see the file comment).
//
// With a watch, once Closed answers true no more nodes are made, yet the rest
// of the input is still read (without decoding its text) and judged as
// before, so the answer is nullptr exactly when the input is not plain. Such
// a tree is partial(): it holds every node whose token came before that
// point, each as the whole tree holds it (the end tags of elements still
// open are recorded as they come), and nothing after them.
//
// A watch that LeavesRest() may have the rest left unread: once Closed
// answered true, the build ends there when nothing after that point can
// change a node made so far in the full parser's tree: the build stands in
// the body's content with no formatting element open or in the list of
// active formatting elements and no table open (so no later tag can move a
// node made so far), and the rest holds no "<html", "<body" or
// "<frameset" in any letter case (tags that add attributes to those
// elements or take the body away). Such a tree is partial() too, but the
// end tags of the elements still open are not recorded, and the answer
// says nothing of whether the rest is plain: it is nullptr only when the
// input read so far is not. Otherwise the build goes on as above.
//
// A pruning build whose watch Skips() passes over whole elements it would
// make only to drop them: from where it stands in the body's content (no
// table, form or formatting element open, no raw text), one read of the
// tags ahead finds the elements before the next start tag that the watch
// Wanted, or the next tag the build would have to judge (any but a start tag
// inserted where the tags say or the end tag of the current element), and
// the build goes on past them. The tree and the answer are those of the
// build that made and dropped them.
//
// A lean build makes the same tree without its comments and without the text
// of any element but the raw-text ones (script, style, title, textarea, ...),
// whose text it leaves undecoded too: for readers of elements, attributes and
// scripts. The answer is nullptr for the same inputs.
std::unique_ptr<Document> BuildSimpleTree(std::string_view input, TreeWatch* watch = nullptr, bool lean = false);

}  // namespace html
