// Fuzz target, two modes chosen by the first byte.
//
// Text: the selector parser takes any text without crashing; a selector that
// compiles runs against a small page, and QueryAll agrees with Matches (with
// and without a shared cache) on every element.
//
// Generated: the input's bytes drive the test generator to build a page and
// a selector as a tree; the engine's answer for the selector's text must be
// the plain reference matcher's answer for the tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "lib/html/parse.h"
#include "lib/html/selector.h"
#include "lib/html/selector_testgen.h"

namespace {

const char kPage[] =
    "<!DOCTYPE html><html><body><div id=a class='x y'><p lang=en-US>1</p><p>2<b title=T>3</b></p>"
    "<ul><li>a<li class=x type=Text>b<li data-v='Q'>c</ul><svg viewBox='0 0 1 1'><rect/></svg></div>"
    "<template><p>t</p></template></body></html>";

void Check(bool ok, const char* what, std::string_view sel) {
  if (!ok) {
    fprintf(stderr, "selector fuzz: %s: %.*s\n", what, static_cast<int>(sel.size()), sel.data());
    abort();
  }
}

void TextMode(std::string_view in) {
  auto sel = html::Selector::Parse(in);
  if (!sel) {
    Check(sel.error().message().rfind("html: ", 0) == 0, "error text without the package name", in);
    return;
  }
  static auto doc = html::Parse(kPage);
  const html::Node* root = (*doc)->root();
  auto all = sel->QueryAll(root);
  html::MatchCache cache;
  size_t k = 0;
  for (const html::Node* n = root->first_child(); n; n = html::NextInTree(n, root)) {
    if (!n->is_element()) continue;
    bool m = sel->Matches(n);
    Check(m == sel->Matches(n, &cache), "Matches differs with a cache", in);
    Check(m == (k < all.size() && all[k] == n), "QueryAll and Matches disagree", in);
    if (m) k++;
  }
  Check(k == all.size(), "QueryAll found more than Matches", in);
}

void GeneratedMode(const uint8_t* data, size_t size) {
  html::testing::Source src(data, size);
  std::string markup = html::testing::PageGen(&src).Page(5 + src.Below(40));
  html::testing::RefList tree = html::testing::SelectorGen(&src).List();
  std::string text = html::testing::Write(tree);
  auto sel = html::Selector::Parse(text);
  Check(sel.has_value(), "a generated selector does not compile", text);
  auto doc = html::Parse(markup);
  Check(doc.has_value(), "a generated page does not parse", markup);
  std::vector<html::Node*> got = sel->QueryAll((*doc)->root());
  std::vector<const html::Node*> want = html::testing::RefMatcher().All(tree, (*doc)->root());
  Check(std::vector<const html::Node*>(got.begin(), got.end()) == want, "the engine and the reference disagree",
        text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    GeneratedMode(data + 1, size - 1);
  } else {
    TextMode(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  return 0;
}
