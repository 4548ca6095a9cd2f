#include "core/program/offline_copies/references.h"

#include <gtest/gtest.h>

namespace fernwick::mirror {
namespace {

TEST(OfflineReferences, ImportsFirstThenAddressesEachOnce) {
  struct Case {
    std::string css;
    std::vector<std::string> want;
  } cases[] = {
      {"@import 'a.css'; b{background:url(x.png)} @IMPORT url( \"c.css\" );",
       {"a.css", "c.css", "x.png"}},
      {"/* @import 'gone.css'; url(gone.png) */ a{src:url(  f.woff2 ) url(f.woff2)}", {"f.woff2"}},
      {"a{b:url(data:image/png;base64,AA) url(DATA:x) url(#frag) url('') url(ok.svg)}", {"ok.svg"}},
      {"@import url(both.css); x{y:url(both.css)}", {"both.css"}},
      {"a{b:url(open", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CSSReferences(c.css), c.want) << c.css;
}

TEST(OfflineReferences, ResolvesAgainstBase) {
  struct Case {
    std::string base, ref, want;
  } cases[] = {
      {"https://cdn.test/css/site.css", "../f/a.woff2", "https://cdn.test/f/a.woff2"},
      {"https://cdn.test/css/site.css", "b.css?v=1", "https://cdn.test/css/b.css?v=1"},
      {"https://cdn.test/css/site.css", "/root.png", "https://cdn.test/root.png"},
      {"https://cdn.test/css/site.css", "//other.test/x", "https://other.test/x"},
      {"https://cdn.test/css/site.css", "http://plain.test/y", "http://plain.test/y"},
      {"https://cdn.test/a/b/c", "./../../../d", "https://cdn.test/d"},
      {"https://cdn.test", "x", "https://cdn.test/x"},
  };
  for (const Case& c : cases) {
    auto got = ResolveReference(c.base, c.ref);
    ASSERT_TRUE(got) << c.ref;
    EXPECT_EQ(*got, c.want) << c.ref;
  }
  EXPECT_FALSE(ResolveReference("relative/base", "x"));
}

}  // namespace
}  // namespace fernwick::mirror
