// Fuzz target: parsing any input succeeds and its rendering settles: the
// markup that rendering gives parses to a tree that renders to the same bytes
// again; and a deep clone renders like its original.
//
// The first rendering itself is not always the fixed point: the parser can
// build trees that no markup gives back (a quirks-mode table inside a p with
// block content fostered into the p, a script left open in its "<!--
// <script>" state, a p that the parser library puts inside MathML, a form it
// nests); the unit tests check the one-step fixed point on real pages. Nor
// does markup after a plaintext element settle: parsing makes it text of the
// plaintext, so pages with one are only parsed and rendered.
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
    for (const html::Node* c = n->first_child(); c; c = c->next_sibling()) stack.push_back(c);
    if (n->is_element() && n->template_content()) stack.push_back(n->template_content());
  }
  auto third = html::Parse(twice);
  if (!third || html::Render((*third)->root()) != twice) abort();
  return 0;
}
