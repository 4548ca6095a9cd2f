#include "core/data/rules/splice.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/data/rules/name_tables.h"
#include "core/data/rules/serialize.h"
#include "lib/html/tokenizer.h"

namespace fernwick::dataapi {

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// Elements the parser may make without a start tag in the source.
constexpr std::string_view kImpliedNames[] = {"html", "head", "body", "tbody", "tr", "colgroup"};
// Elements whose open state the parser carries past their end (the write's table of
// formatting elements).
constexpr std::string_view kFormattingNames[] = {"a",     "b",      "big", "code", "em", "font", "i",
                                                 "nobr",  "s",      "small", "strike", "strong", "tt", "u"};
// Elements whose stray text the parser moves in front of the table.
constexpr std::string_view kTableNames[] = {"table", "tbody", "thead", "tfoot", "tr"};

template <size_t N>
bool HtmlIn(const html::Node* n, const std::string_view (&names)[N]) {
  if (n == nullptr || !n->is_element() || n->ns() != html::Namespace::kHtml) return false;
  return std::find(std::begin(names), std::end(names), n->tag()) != std::end(names);
}

template <size_t N>
bool NameIn(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

html::Node* UpFrom(const html::Node* n) {
  html::Node* p = n->parent();
  if (p != nullptr && p->type() == html::NodeType::kFragment && p->template_host() != nullptr) return p->template_host();
  return p;
}

// The children of n as the page holds them: a template's contents at its place.
const html::Node* FirstChild(const html::Node* n) {
  if (n->IsHtml("template") && n->template_content() != nullptr) return n->template_content()->first_child();
  return n->first_child();
}

// The next node in document order within scope's subtree, template contents
// included; skip_below leaves n's own subtree out.
const html::Node* Next(const html::Node* n, const html::Node* scope, bool skip_below) {
  if (!skip_below) {
    if (const html::Node* c = FirstChild(n)) return c;
  }
  while (n != nullptr && n != scope) {
    if (n->next_sibling() != nullptr) return n->next_sibling();
    n = UpFrom(n);
  }
  return nullptr;
}

// Where a node begins in the source: an element's start tag, a text's or a
// comment's first byte; kNone when the parser or the write made it.
size_t Pos(const html::Node* n) {
  if (n->type() != html::NodeType::kElement && n->type() != html::NodeType::kText &&
      n->type() != html::NodeType::kComment) {
    return kNone;
  }
  html::Span s = n->start_tag();
  return s == html::kNoSpan ? kNone : s.begin;
}

// The first source position within n's subtree (n included).
size_t FirstPos(const html::Node* n) {
  for (const html::Node* c = n; c != nullptr; c = Next(c, n, false)) {
    if (size_t p = Pos(c); p != kNone) return p;
  }
  return kNone;
}

// The last source position within n's subtree: an end tag's end when n has
// one, else the greatest start below it.
size_t LastPos(const html::Node* n) {
  if (n->is_element() && n->end_tag() != html::kNoSpan) return n->end_tag().end - 1;
  size_t last = kNone;
  for (const html::Node* c = n; c != nullptr; c = Next(c, n, false)) {
    size_t p = Pos(c);
    if (p != kNone && (last == kNone || p > last)) last = p;
  }
  return last;
}

bool IsSpace(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
}

bool IsAncestor(const html::Node* a, const html::Node* n) {
  for (const html::Node* p = UpFrom(n); p != nullptr; p = UpFrom(p)) {
    if (p == a) return true;
  }
  return false;
}

// Elements where the parser keeps no text of their own.
constexpr std::string_view kNoTextNames[] = {"table", "tbody",    "thead", "tfoot", "tr",
                                             "colgroup", "frameset", "html", "head"};

// Why the region's markup, as rendered now, would not parse back to the
// region ("" when it does): text where the parser keeps none (void and table
// parts), a line feed first in pre, textarea or listing (the parser eats it),
// a NUL the parser drops. Rows keep their parent, so nesting rules hold as
// they held for the parsed page.
std::string RenderFault(const html::Node* el) {
  for (const html::Node* n = el; n != nullptr; n = Next(n, el, false)) {
    if (n->type() == html::NodeType::kText) {
      const html::Node* p = UpFrom(n);
      const std::string& text = n->data();
      if (text.find('\0') != std::string::npos) return "a NUL in text";
      if (p != nullptr && (HtmlIn(p, kVoidNames) || (HtmlIn(p, kNoTextNames) && !IsSpace(text)))) {
        return "text where the parser keeps none";
      }
      if (p != nullptr && n == FirstChild(p) && text.starts_with('\n') &&
          (p->IsHtml("pre") || p->IsHtml("textarea") || p->IsHtml("listing"))) {
        return "a line feed first in " + p->tag();
      }
    } else if (n->is_element() && HtmlIn(n, kVoidNames) && FirstChild(n) != nullptr) {
      return "content in a void element";
    } else if (n->IsHtml("plaintext")) {
      return "plaintext";
    }
  }
  return "";
}

}  // namespace

SpliceMap::SpliceMap(const Document& doc, std::string_view body, const codeset::Scope& scope)
    : doc_(doc), body_(body), scope_(scope), taken_above_(doc.Root()) {}

void SpliceMap::TreeRewritten() {
  taken_above_.Clear();
  flags_above_.Clear();
}

void SpliceMap::Touch(const html::Node* node, const NodeSet& cloned, bool code) {
  if (whole_ || node == nullptr) return;
  code = code || keep_code_;
  const html::Node* r = node;
  const html::Node* top = node;
  // (A node made by this write has no tags in the bytes yet: the set is
  // asked only of nodes with tags.)
  while (r != nullptr && !(r->is_element() && r->start_tag() != html::kNoSpan && !cloned.contains(r))) {
    top = r;
    r = UpFrom(r);
  }
  if (r == nullptr) {
    // Nodes outside the page (a row not placed yet) have no region to take.
    if (top != doc_.Root()) return;
    whole_ = true;
    if (code) {
      SnapshotCode(doc_.Root(), &whole_code_);
    } else {
      deferred_ = true;
    }
    return;
  }
  if (taken_above_.Nearest(r, [&](const html::Node* p) { return index_.contains(p); }) != nullptr) return;
  Prepare(r, code);
}

void SpliceMap::ForgetBelow(const html::Node* el) {
  if (taken_above_.empty()) return;
  for (const html::Node* n = el; n != nullptr;) {
    taken_above_.ForgetOne(n);
    n = Next(n, el, n != el && index_.contains(n));
  }
}

void SpliceMap::Prepare(const html::Node* el, bool code) {
  Region g;
  g.el = el;
  g.start = el->start_tag().begin;
  if (el->end_tag() != html::kNoSpan) {
    g.end = el->end_tag().end;
  } else if (HtmlIn(el, kVoidNames)) {
    g.end = el->start_tag().end;
  } else {
    g.end = BoundaryAfter(el);
  }
  Judge(&g);
  if (code) {
    SnapshotCode(el, &g.code);
  } else {
    deferred_ = true;
  }
  index_.emplace(el, regions_.size());
  regions_.push_back(std::move(g));
  ForgetBelow(el);
}

size_t SpliceMap::BoundaryAfter(const html::Node* el) const {
  const html::Node* n = el;
  while (true) {
    for (const html::Node* sib = n->next_sibling(); sib != nullptr; sib = sib->next_sibling()) {
      if (size_t p = FirstPos(sib); p != kNone) return p;
    }
    const html::Node* parent = UpFrom(n);
    if (parent == nullptr || parent->type() == html::NodeType::kDocument) return body_.size();
    if (parent->is_element() && parent->end_tag() != html::kNoSpan) return parent->end_tag().begin;
    n = parent;
  }
}

// The region's bytes hold exactly the region as parsed when: every node
// below it begins inside the span, in document order, after the node before
// it; every element below it has its own start tag (or is one the parser
// may imply) and every formatting element its own end tag; nothing standing
// before it in the tree lies inside the span; the span's start tags are as
// many as the region's elements with start tags (no tag dropped or merged
// away); and, for a table part, no text of the span was moved out of the
// table. Regions taken earlier inside it count as their spans.
void SpliceMap::Judge(Region* g) const {
  auto fail = [&](std::string why) { g->fault = std::move(why); };
  const html::Node* el = g->el;
  if (g->end == kNone || g->end < el->start_tag().end || g->end > body_.size()) return fail("no end in the source");
  if (HtmlIn(el, kImpliedNames) && el->IsHtml("html")) return fail("the html element");
  if (const html::Node* prev = el->prev_sibling()) {
    size_t last = LastPos(prev);
    if (last != kNone && last >= g->start) return fail("a node before it comes from its bytes");
  }
  size_t last = kNone, min_next = 0;
  for (const html::Node* n = el; n != nullptr;) {
    if (n != el) {
      if (auto it = index_.find(n); it != index_.end()) {
        const Region& inner = regions_[it->second];
        if ((last != kNone && inner.start <= last) || inner.start < min_next || inner.end > g->end) {
          return fail("out of source order");
        }
        last = inner.start;
        min_next = inner.end;
        g->starts += inner.starts;
        if (!inner.fault.empty()) return fail(inner.fault);
        n = Next(n, el, true);
        continue;
      }
    }
    if (n->type() == html::NodeType::kElement) {
      if (n->start_tag() == html::kNoSpan) {
        if (!HtmlIn(n, kImpliedNames)) return fail("an element the parser made");
      } else {
        ++g->starts;
        if (HtmlIn(n, kFormattingNames) && n->end_tag() == html::kNoSpan) return fail("a formatting element left open");
        if (n->IsHtml("plaintext")) return fail("plaintext");
      }
    } else if (n->type() != html::NodeType::kText && n->type() != html::NodeType::kComment) {
      return fail("a node that has no place in the source");
    }
    if (size_t p = Pos(n); p != kNone) {
      if ((last != kNone && p <= last) || p < min_next || p < g->start || p >= g->end) return fail("out of source order");
      last = p;
    } else if (!n->is_element()) {
      return fail("a node that has no place in the source");
    }
    n = Next(n, el, false);
  }
  // A whole tree built from plain markup made an element of every start tag
  // and holds no table: nothing to count.
  if (doc_.Tree().plain() && !doc_.Tree().partial()) return;
  // The span's own tokens: its start tags, and stray table text.
  const bool table = HtmlIn(el, kTableNames);
  html::Tokenizer tok(body_.substr(g->start, g->end - g->start));
  html::Token t;
  size_t starts = 0;
  int cells = 0, templates = 0;
  bool raw = false;
  while (tok.Next(&t)) {
    const bool was_raw = raw;
    raw = false;
    if (t.type == html::TokenType::kStartTag) {
      ++starts;
      if (!table) continue;
      if (t.name == "td" || t.name == "th" || t.name == "caption") {
        ++cells;
      } else if (t.name == "tr" || t.name == "tbody" || t.name == "thead" || t.name == "tfoot") {
        cells = 0;
      } else if (t.name == "template" && !t.self_closing) {
        ++templates;
      } else if (html::IsRawTextElement(t.name)) {
        raw = true;
      }
    } else if (t.type == html::TokenType::kEndTag && table) {
      if (t.name == "td" || t.name == "th" || t.name == "caption") {
        cells = std::max(0, cells - 1);
      } else if (t.name == "tr" || t.name == "tbody" || t.name == "thead" || t.name == "tfoot") {
        cells = 0;
      } else if (t.name == "template") {
        templates = std::max(0, templates - 1);
      }
    } else if (t.type == html::TokenType::kText && table && !was_raw && cells == 0 && templates == 0 &&
               !IsSpace(t.data)) {
      return fail("table text the parser moves out");
    }
  }
  if (starts != g->starts) return fail("a start tag the parser dropped");
}

void SpliceMap::SnapshotCode(const html::Node* root, std::vector<std::string>* out) const {
  std::vector<size_t> inner;
  std::vector<codeset::CodePart> parts;
  scope_.Parts(
      root, &parts,
      [&](const html::Node* n) {
        auto it = index_.find(n);
        if (it == index_.end()) return false;
        inner.push_back(it->second);
        return true;
      },
      &flags_above_);
  for (codeset::CodePart& p : parts) out->push_back(std::move(p.text));
  for (size_t i : inner) out->insert(out->end(), regions_[i].code.begin(), regions_[i].code.end());
}

std::vector<const html::Node*> SpliceMap::FinalRegions() const {
  // The tree does not change meanwhile: what one region's way up learns
  // serves the next.
  UpwardMemo in_page(nullptr), taken(nullptr);
  const html::Node* root = doc_.Root();
  auto is_root = [&](const html::Node* p) { return p == root; };
  auto is_taken = [&](const html::Node* p) { return index_.contains(p); };
  std::vector<const html::Node*> out;
  for (const Region& g : regions_) {
    if (in_page.Nearest(g.el, is_root) == nullptr) continue;
    const html::Node* up = UpFrom(g.el);
    if (up == nullptr || taken.Nearest(up, is_taken) == nullptr) out.push_back(g.el);
  }
  return out;
}

// A formatting element left open before a region (and not around it) stays
// in the parser's list of active formatting elements and would be opened
// again inside new content; such a region is not spliced.
std::string SpliceMap::Hazard(const std::vector<const Region*>& regions) const {
  size_t until = 0;
  for (const Region* g : regions) until = std::max(until, g->start);
  NodeSet skip;
  for (const Region* g : regions) skip.insert(g->el);
  std::vector<std::pair<size_t, const html::Node*>> open;  // (position, element)
  size_t seen = 0;
  const html::Node* root = doc_.Root();
  for (const html::Node* n = FirstChild(root); n != nullptr;) {
    if (skip.contains(n)) {
      n = Next(n, root, true);
      continue;
    }
    size_t p = Pos(n);
    if (p != kNone) {
      if (p >= until) break;
      seen = p;
    }
    if (HtmlIn(n, kFormattingNames) && n->end_tag() == html::kNoSpan) open.emplace_back(p == kNone ? seen : p, n);
    n = Next(n, root, false);
  }
  for (const Region* g : regions) {
    for (const auto& [p, f] : open) {
      if (p < g->start && !IsAncestor(f, g->el)) return "a formatting element left open before it";
    }
  }
  return "";
}

std::optional<std::vector<SpliceEdit>> SpliceMap::Edits(const NodeSet& changed) const {
  why_.clear();
  if (whole_) {
    why_ = "a change outside every element with a start tag";
    return std::nullopt;
  }
  const std::vector<const html::Node*> finals = FinalRegions();
  // Every change still in the page lies in a region (the writer touched it).
  NodeSet final_set(finals.begin(), finals.end());
  UpwardMemo in_page(nullptr), in_final(nullptr);
  const html::Node* root = doc_.Root();
  auto is_root = [&](const html::Node* p) { return p == root; };
  auto is_final = [&](const html::Node* p) { return final_set.contains(p); };
  for (const html::Node* c : changed) {
    if (in_page.Nearest(c, is_root) == nullptr) continue;
    if (in_final.Nearest(c, is_final) == nullptr) {
      why_ = "a change the map was not told of";
      return std::nullopt;
    }
  }
  std::vector<const Region*> regions;
  for (const html::Node* el : finals) {
    const Region& g = regions_[index_.at(el)];
    if (!g.fault.empty()) {
      why_ = g.fault;
      return std::nullopt;
    }
    regions.push_back(&g);
  }
  std::sort(regions.begin(), regions.end(), [](const Region* a, const Region* b) { return a->start < b->start; });
  for (size_t i = 1; i < regions.size(); ++i) {
    if (regions[i]->start < regions[i - 1]->end) {
      why_ = "regions overlap";
      return std::nullopt;
    }
  }
  if (std::string h = Hazard(regions); !h.empty()) {
    why_ = h;
    return std::nullopt;
  }
  std::vector<SpliceEdit> edits;
  UpwardMemo raw(nullptr);
  for (const Region* g : regions) {
    if (std::string fault = RenderFault(g->el); !fault.empty()) {
      why_ = fault;
      return std::nullopt;
    }
    const html::Node* up = UpFrom(g->el);
    const bool raw_above = up != nullptr && raw.Nearest(up, WritesRaw) != nullptr;
    edits.push_back(SpliceEdit{g->start, g->end, OuterHTML(doc_, g->el, raw_above)});
  }
  return edits;
}

std::vector<codeset::CodePart> SpliceMap::NewCode() const {
  std::vector<codeset::CodePart> after;
  std::vector<const html::Node*> finals;
  if (whole_) {
    scope_.Parts(doc_.Root(), &after);
  } else {
    finals = FinalRegions();
    for (const html::Node* el : finals) scope_.Parts(el, &after, {}, &flags_above_);
  }
  if (after.empty()) return {};
  TextSet before;
  for (const std::string& c : whole_code_) before.insert(c);
  for (const Region& g : regions_) {
    for (const std::string& c : g.code) before.insert(c);
  }
  std::vector<codeset::CodePart> missing;
  for (codeset::CodePart& p : after) {
    if (!before.contains(p.text)) missing.push_back(std::move(p));
  }
  TextSet rest;
  std::vector<codeset::CodePart> outside;
  if (!missing.empty() && !whole_) {
    // Code outside the regions did not change: it was on the page before.
    NodeSet skip(finals.begin(), finals.end());
    scope_.Parts(doc_.Root(), &outside, [&](const html::Node* n) { return skip.contains(n); });
    for (const codeset::CodePart& p : outside) rest.insert(p.text);
  }
  std::vector<codeset::CodePart> out;
  NodeSet named;
  for (codeset::CodePart& p : missing) {
    if (rest.contains(p.text) || !named.insert(p.element).second) continue;
    out.push_back(std::move(p));
  }
  return out;
}

std::optional<std::vector<std::string_view>> AroundEdits(std::string_view after, const std::vector<SpliceEdit>& edits,
                                                         size_t reach) {
  std::vector<std::string_view> out;
  // (Each edit's text stands in after where its range began, moved by what
  // the edits before it added or took away.)
  long long moved = 0;
  for (const SpliceEdit& e : edits) {
    const long long at = static_cast<long long>(e.start) + moved;
    if (at < 0 || static_cast<size_t>(at) > after.size()) return std::nullopt;
    const size_t from = static_cast<size_t>(at) > reach ? static_cast<size_t>(at) - reach : 0;
    const size_t to = std::min(after.size(), static_cast<size_t>(at) + e.text.size() + reach);
    out.push_back(after.substr(from, to - from));
    moved += static_cast<long long>(e.text.size()) - static_cast<long long>(e.end - e.start);
  }
  return out;
}

}  // namespace fernwick::dataapi
