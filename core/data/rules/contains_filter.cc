#include "core/data/rules/contains_filter.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>

#include "lib/base/substring.h"
#include "lib/html/walk.h"

namespace fernwick::dataapi {

namespace {

constexpr size_t kUnseen = static_cast<size_t>(-1);

// Where an element's text starts and ends in the text of its outermost
// element of the list.
struct Span {
  size_t start = kUnseen;
  size_t end = kUnseen;
  const std::string* text = nullptr;
  const std::vector<size_t>* hits = nullptr;
};

struct Laid {
  std::string text;
  std::vector<size_t> hits;  // every occurrence of the needle in text
};

// Appends the text below top to laid->text and records the spans of the
// listed elements on the way (top's own included).
void LayOut(const html::Node* top, std::unordered_map<const html::Node*, Span>* spans, Laid* laid) {
  auto open = [&](const html::Node* n) {
    auto it = spans->find(n);
    if (it != spans->end()) it->second.start = laid->text.size();
  };
  auto close = [&](const html::Node* n) {
    auto it = spans->find(n);
    if (it == spans->end()) return;
    it->second.end = laid->text.size();
    it->second.text = &laid->text;
    it->second.hits = &laid->hits;
  };
  open(top);
  html::WalkBelowAndBack(
      top,
      [&](const html::Node* c) {
        if (c->type() == html::NodeType::kText) {
          laid->text.append(c->data());
        } else if (c->is_element()) {
          open(c);
          if (c->first_child() == nullptr) close(c);  // left at once
        }
        return html::WalkStep::kEnter;
      },
      close);
  close(top);
}

}  // namespace

std::vector<html::Node*> KeepContaining(std::vector<html::Node*> in, std::string_view needle) {
  if (needle.empty() || in.empty()) return in;
  const base::SubstringSearch search(needle);
  std::unordered_map<const html::Node*, Span> spans;
  spans.reserve(in.size());
  for (const html::Node* n : in) spans.emplace(n, Span{});
  // One text per outermost element; the list is in document order, so an
  // element inside an earlier one was laid out with it.
  std::vector<std::unique_ptr<Laid>> laid;
  std::vector<html::Node*> out;
  for (html::Node* n : in) {
    Span& span = spans[n];
    if (span.text == nullptr) {
      laid.push_back(std::make_unique<Laid>());
      if (n->type() == html::NodeType::kText) {
        laid.back()->text = n->data();
        span = Span{0, n->data().size(), &laid.back()->text, &laid.back()->hits};
      } else {
        LayOut(n, &spans, laid.back().get());
      }
      laid.back()->hits = search.All(laid.back()->text);
    }
    // The first occurrence that starts inside the span ends first.
    auto at = std::lower_bound(span.hits->begin(), span.hits->end(), span.start);
    if (at != span.hits->end() && *at + needle.size() <= span.end) out.push_back(n);
  }
  return out;
}

}  // namespace fernwick::dataapi
