// Fuzz target: the selector parser takes any text without crashing; a
// selector that compiles runs against a small page, and QueryAll agrees with
// Matches on every element.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/html/parse.h"
#include "lib/html/selector.h"

namespace {
const char kPage[] =
    "<!DOCTYPE html><html><body><div id=a class='x y'><p lang=en-US>1</p><p>2<b title=T>3</b></p>"
    "<ul><li>a<li class=x>b<li data-v='Q'>c</ul><svg viewBox='0 0 1 1'><rect/></svg></div>"
    "<template><p>t</p></template></body></html>";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto sel = html::Selector::Parse(in);
  if (!sel) {
    if (sel.error().message().rfind("html: ", 0) != 0) abort();
    return 0;
  }
  static auto doc = html::Parse(kPage);
  const html::Node* root = (*doc)->root();
  auto all = sel->QueryAll(root);
  size_t k = 0;
  for (const html::Node* n = root->first_child(); n; n = html::NextInTree(n, root)) {
    if (!n->is_element()) continue;
    bool m = sel->Matches(n);
    if (m != (k < all.size() && all[k] == n)) abort();
    if (m) k++;
  }
  if (k != all.size()) abort();
  return 0;
}
