#include "core/apps/declaration/app_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/html/parse.h"
#include "lib/html/simple_tree.h"

namespace fernwick::pageapps {
namespace {

// The blocks as a walk of the full parser's tree finds them.
Blocks Walked(const std::string& page) {
  Blocks b;
  auto doc = html::ParseWithFullParser(page).value();
  WalkAppElements(doc->root(), [&](const html::Node* el) {
    if (!ScriptOfType(el, "text/x-wisp-service")) return true;
    b.src = b.src || el->HasAttribute("src");
    b.texts.push_back(TextChildren(el));
    return false;
  });
  return b;
}

TEST(FindBlocks, PlainPagesGiveWhatTheWholeTreeGives) {
  const std::string s = "<script type=\"text/x-wisp-service\">";
  const std::vector<std::string> pages = {
      "<!doctype html><html><head>" + s + "a()</script></head><body><div><p>x</p>" + s +
          "b()</script></div><ul><li>" + s + "c()</script></li></ul></body></html>",
      "<!doctype html><html><head></head><body><table><tbody><tr><td>" + s +
          "d()</script></td></tr></tbody></table><script>e()</script></body></html>",
      "<!doctype html><html><head></head><body><div>" + s + "a()</script><script type=\"text/x-wisp-service\" src=\"x.js\">"
          "</script></div></body></html>",
      "<!doctype html><html><head></head><body><div>" + s + "a()</script><svg>" + s + "b()</script></svg></div></body></html>",
      "<p>" + s + "a()</script><template>" + s + "b()</script></template>",
  };
  int plain = 0;
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    plain += html::BuildSimpleTree(page) != nullptr;
    auto got = FindBlocks(page, "text/x-wisp-service");
    ASSERT_TRUE(got.has_value());
    const Blocks want = Walked(page);
    EXPECT_EQ(got->texts, want.texts);
    EXPECT_EQ(got->src, want.src);
  }
  EXPECT_GE(plain, 3);  // the plain build is the one under test
}

}  // namespace
}  // namespace fernwick::pageapps
