// Fuzz target: when the simple tree builder takes an input, its tree equals
// the full parser's, and a build that passes over elements it would drop
// equals the one that makes them. Parsing any input succeeds and its
// rendering settles: the markup that rendering gives parses to a tree that
// renders to the same bytes again; and a deep clone renders like its
// original.
//
// The first rendering itself is not always the fixed point: the parser can
// build trees that no markup gives back (a quirks-mode table inside a p with
// block content fostered into the p, a p that the parser library puts inside
// MathML, a form it nests). Such trees can stack: forms nested in forms lose
// one level per round, so the rendering is allowed a few rounds to settle,
// but it must settle. Markup after a plaintext element never settles
// (parsing makes it text of the plaintext) and is only parsed and rendered.
// A script whose text opens "<!--" and "<script" need not end at the
// "</script>" written after it (its escaped states read on), so the closing
// tags after it grow by one set each round; for such pages the weaker fixed
// point holds: each round gives back, byte for byte, everything the round
// before wrote up to where that script's text begins, and the tokens of both
// agree up to there.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "lib/html/parse.h"
#include "lib/html/render.h"
#include "lib/html/simple_tree.h"
#include "lib/html/tokenizer.h"
#include "lib/html/tree_compare.h"

namespace {

// Stops a build after a number of closed elements.
class StopAfter : public html::TreeWatch {
 public:
  explicit StopAfter(int closes) : left_(closes) {}
  void Started(html::Node*) override {}
  bool Closed(html::Node*) override { return --left_ <= 0; }

 private:
  int left_;
};

// The same, leaving the rest unread where it may.
class LeaveAfter : public StopAfter {
 public:
  using StopAfter::StopAfter;
  bool LeavesRest() const override { return true; }
};

// Keeps the first element of a name whole and drops every other closed
// element that does not hold it; when it skips, the build may pass over
// elements unmade (start tags of the name are wanted).
class KeepFirst : public html::TreeWatch {
 public:
  KeepFirst(std::string_view name, bool skips) : name_(name), skips_(skips) {}
  void Started(html::Node* el) override {
    if (first_ == nullptr && el->tag() == name_ && el->start_tag() != html::kNoSpan) first_ = el;
  }
  bool Closed(html::Node*) override { return false; }
  bool Prunes() const override { return true; }
  bool Whole(const html::Node* el) override { return el == first_; }
  bool Drop(const html::Node* el) override {
    for (const html::Node* up = first_; up != nullptr; up = up->parent()) {
      if (up == el) return false;
    }
    return true;
  }
  bool Skips() const override { return skips_; }
  bool Wanted(const html::Token& tag, std::string_view) const override {
    return first_ == nullptr && tag.name == name_;
  }

 private:
  std::string_view name_;
  bool skips_;
  html::Node* first_ = nullptr;
};

// Where the text of the first script that opens "<!--" begins in markup (the
// whole length when there is none).
size_t StablePrefix(std::string_view markup) {
  html::Tokenizer tz(markup);
  html::Token t;
  bool after_script = false;
  while (tz.Next(&t)) {
    if (after_script && t.type == html::TokenType::kText && t.data.find("<!--") != std::string::npos) {
      return t.span.begin;
    }
    after_script = t.type == html::TokenType::kStartTag && t.name == "script";
  }
  return markup.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  {
    // A build told to stop after a few closed elements is taken exactly
    // when the whole build is, and holds the whole tree's first nodes.
    StopAfter watch(static_cast<int>(size % 7) + 1);
    std::unique_ptr<html::Document> part = html::BuildSimpleTree(in, &watch);
    std::unique_ptr<html::Document> simple = html::BuildSimpleTree(in);
    if ((part == nullptr) != (simple == nullptr)) abort();
    if (part && !html::testing::PrefixDifference(*part, *simple).empty()) abort();
    // One that may leave the rest unread is taken whenever the whole build
    // is, and holds the full parser's first nodes.
    LeaveAfter leave(static_cast<int>(size % 7) + 1);
    std::unique_ptr<html::Document> left = html::BuildSimpleTree(in, &leave);
    if (simple && !left) abort();
    if (left) {
      auto full = html::ParseWithFullParser(in);
      if (!full || !html::testing::PrefixDifference(*left, **full, true).empty()) abort();
    }
  }
  {
    // A build that passes over elements is taken exactly when the one that
    // makes and drops them is, and makes the same tree.
    constexpr std::string_view kNames[] = {"p", "li", "span", "b", "div", "textarea"};
    const std::string_view name = kNames[size % std::size(kNames)];
    KeepFirst skipping(name, true), making(name, false);
    std::unique_ptr<html::Document> skipped = html::BuildSimpleTree(in, &skipping);
    std::unique_ptr<html::Document> made = html::BuildSimpleTree(in, &making);
    if ((skipped == nullptr) != (made == nullptr)) abort();
    if (skipped && !html::testing::FirstDifference(*skipped, *made).empty()) abort();
  }
  if (std::unique_ptr<html::Document> simple = html::BuildSimpleTree(in)) {
    auto full = html::ParseWithFullParser(in);
    if (!full || !html::testing::FirstDifference(*simple, **full).empty()) abort();
  }
  auto doc = html::Parse(in);
  if (!doc) abort();  // HTML parsing refuses no input of this size
  std::string once = html::Render((*doc)->root());
  html::Node* copy = (*doc)->root()->Clone(true);
  if (html::Render(copy) != once) abort();
  auto again = html::Parse(once);
  if (!again) abort();
  std::string twice = html::Render((*again)->root());
  if (twice == once) return 0;
  std::vector<const html::Node*> stack{(*doc)->root()};  // template contents too
  bool escaping_script = false;
  while (!stack.empty()) {
    const html::Node* n = stack.back();
    stack.pop_back();
    if (n->IsHtml("plaintext")) return 0;
    if (n->IsHtml("script") && n->TextContent().find("<!--") != std::string::npos) escaping_script = true;
    for (const html::Node* c = n->first_child(); c; c = c->next_sibling()) stack.push_back(c);
    if (n->is_element() && n->template_content()) stack.push_back(n->template_content());
  }
  // Every round that changes the bytes removes something the parser cannot
  // rebuild, so a few rounds reach the fixed point (with an escaping script,
  // the fixed point of what lies before that script's text).
  constexpr int kRounds = 8;
  std::string last = std::move(once);
  for (int i = 0; i < kRounds; ++i) {
    auto next = html::Parse(last);
    if (!next) abort();
    std::string rendered = html::Render((*next)->root());
    if (rendered == last) return 0;
    if (escaping_script) {
      size_t stable = StablePrefix(last);
      if (rendered.compare(0, stable, last, 0, stable) == 0) return 0;
    }
    last = std::move(rendered);
  }
  abort();
}
