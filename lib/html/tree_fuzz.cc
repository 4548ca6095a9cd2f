// Fuzz target: parsing any input succeeds and its rendering settles: the
// markup that rendering gives parses to a tree that renders to the same bytes
// again; and a deep clone renders like its original.
//
// The first rendering itself is not always the fixed point: the parser can
// build trees that no markup gives back (a quirks-mode table inside a p with
// block content fostered into the p, a script left open in its "<!--
// <script>" state, a p that the parser library puts inside MathML, a form it
// nests); the unit tests check the one-step fixed point on real pages. Such
// trees can stack: forms nested in forms lose one level per round, so the
// rendering is allowed a few rounds to settle, but it must settle. Two kinds
// of page never settle and are only parsed and rendered: markup after a
// plaintext element (parsing makes it text of the plaintext), and a script
// whose text opens "<!--" (in its escaped states "</script>" need not end it,
// so what follows is taken into the script and the closing tags written
// after it grow by one set each round).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/html/parse.h"
#include "lib/html/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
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
  while (!stack.empty()) {
    const html::Node* n = stack.back();
    stack.pop_back();
    if (n->IsHtml("plaintext")) return 0;
    if (n->IsHtml("script") && n->TextContent().find("<!--") != std::string::npos) return 0;
    for (const html::Node* c = n->first_child(); c; c = c->next_sibling()) stack.push_back(c);
    if (n->is_element() && n->template_content()) stack.push_back(n->template_content());
  }
  // Every round that changes the bytes removes something the parser cannot
  // rebuild, so a few rounds reach the fixed point.
  constexpr int kRounds = 8;
  std::string last = std::move(twice);
  for (int i = 0; i < kRounds; ++i) {
    auto next = html::Parse(last);
    if (!next) abort();
    std::string rendered = html::Render((*next)->root());
    if (rendered == last) return 0;
    last = std::move(rendered);
  }
  abort();
}
