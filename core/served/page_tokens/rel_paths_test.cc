#include "core/served/page_tokens/rel_paths.h"

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::pagetokens {
namespace {

TEST(RelPaths, CleanFormAndKey) {
  struct Case {
    std::string_view in, out;
  } cases[] = {{"a.html", "a.html"},       {"/a.html", "a.html"},   {"x\\y.html", "x/y.html"},
               {"../../a.html", "a.html"}, {"x/../a.html", "a.html"}, {"./a//b.html", "a/b.html"},
               {"", ""},                   {"/", ""},               {"..", ""}};
  for (const Case& c : cases) EXPECT_EQ(CleanLensRel(c.in), c.out) << c.in;
  EXPECT_EQ(CanonicalRelKey("/Docs/Notes.HTML"), "docs/notes.html");
}

TEST(RelPaths, DotDotSegments) {
  for (std::string_view yes : {"x/../a.html", "x/%2e%2e/a.html", "..", "http://h/a/%2E%2E/b", "a/..%2f/b"})
    EXPECT_TRUE(HasDotDotSegment(yes)) << yes;
  for (std::string_view no : {"a..b/c", "x/%252e%252e/a.html", "a.html", "...", "x/.../a"})
    EXPECT_FALSE(HasDotDotSegment(no)) << no;
}

TEST(RelPaths, SegmentTails) {
  EXPECT_EQ(SingleSegmentTail("/save/abc", "/save/"), "abc");
  EXPECT_EQ(SingleSegmentTail("/save/abc/", "/save/"), "abc");
  EXPECT_FALSE(SingleSegmentTail("/save/", "/save/"));
  EXPECT_FALSE(SingleSegmentTail("/save/a.b", "/save/"));
  EXPECT_FALSE(SingleSegmentTail("/save/a/b", "/save/"));
  EXPECT_FALSE(SingleSegmentTail("/saves/a", "/save/"));
}

TEST(RelPaths, DocumentOfAnAddress) {
  struct Case {
    std::string_view href, doc;
  } cases[] = {
      {"http://notes.fernwick.localhost:1212/a.html", "a.html"},
      {"http://h/", "index.html"},
      {"http://h", "index.html"},
      {"/docs/My%20Notes.html/extra?x=1#f", "docs/My Notes.html"},
      {"http://h/x/../b.fernwick", "b.fernwick"},
      {"/a.HTML", "a.HTML"},
      {"/dir/", "dir"},
      {"/a.html.bak", "a.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveResourceFromHref(c.href), c.doc) << c.href;
  EXPECT_TRUE(HrefIsThisOrigin("/a.html", "notes:1"));
  EXPECT_TRUE(HrefIsThisOrigin("http://notes:1/a.html", "notes:1"));
  EXPECT_FALSE(HrefIsThisOrigin("http://NOTES:1/a.html", "notes:1"));
  EXPECT_FALSE(HrefIsThisOrigin("http://other:1/a.html", "notes:1"));
  EXPECT_FALSE(HrefIsThisOrigin("", "notes:1"));
}

// Read once, an address gives the answers the three readers give.
TEST(RelPaths, AnAddressReadOnceAnswersAsEachReader) {
  for (std::string_view href :
       {"http://notes:1/a.html", "/docs/My%20Notes.html/extra?x=1#f", "http://h", "http://other:1/a.html",
        "http://NOTES:1/a.html", "x/%2e%2e/a.html", "http://h/a/%2E%2E/b", "a..b/c", "", "http://[::1", "%zz/a.html",
        "/dir/", "http://notes:1/x/../b.fernwick"}) {
    const PageHref h = ReadPageHref(href, "notes:1");
    EXPECT_EQ(h.this_origin, HrefIsThisOrigin(href, "notes:1")) << href;
    EXPECT_EQ(h.dot_dot, HasDotDotSegment(href)) << href;
    EXPECT_EQ(h.resource, ResolveResourceFromHref(href)) << href;
  }
}

TEST(RelPaths, SameDocumentRule) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::WriteFile(tmp.Sub("Notes.html"), "1"));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("notes.html"), "2"));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("One.html"), "3"));
  struct Case {
    std::string_view base, a, b;
    bool same;
  } cases[] = {
      {"", "a.html", "/a.html", true},
      {"", "A.html", "a.html", true},
      {"", "a.html", "b.html", false},
      {"", "", "", false},
      {tmp.path(), "Notes.html", "notes.html", false},  // two distinct files
      {tmp.path(), "One.html", "one.html", true},       // the second is missing
      {tmp.path(), "One.html", "One.html", true},
      {tmp.path(), "x/One.html", "One.html", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameDocRel(c.base, c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace fernwick::pagetokens
