#include "core/history/admission/page_tag.h"

#include <gtest/gtest.h>

#include "core/history/admission/test_pages.h"

namespace fernwick::pageadmission {
namespace {

using testing::Article;
using testing::kHybrid;
using testing::LiveTag;
using testing::Page;
using testing::YjsTag;

// Stored page (no tag) and the same page with its tag, for one line ending.
struct RoundTrip {
  const char* name;
  std::string stored;
  std::string with_tag;
};

std::vector<RoundTrip> RoundTrips() {
  const std::string tag = YjsTag();
  std::vector<RoundTrip> out;
  for (const char* eol : {"\n", "\r\n"}) {
    const bool crlf = std::string_view(eol) == "\r\n";
    out.push_back({crlf ? "indented crlf" : "indented lf", Page(Article("    ", eol), eol),
                   Page("    " + tag + eol + Article("    ", eol), eol)});
    out.push_back({crlf ? "tabs crlf" : "tabs lf", Page(Article("\t", eol), eol),
                   Page("\t" + tag + eol + Article("\t", eol), eol)});
  }
  // The article on the very first line: LF after the tag.
  out.push_back({"first line", "<article data-blockeditor></article>",
                 tag + "\n<article data-blockeditor></article>"});
  // Markup before the article on its line: the tag alone.
  out.push_back({"same line", Page("<div><article data-blockeditor></article></div>\n"),
                 Page("<div>" + tag + "<article data-blockeditor></article></div>\n")});
  return out;
}

TEST(PageTag, StripAndInsertAreExactInverses) {
  for (const RoundTrip& c : RoundTrips()) {
    std::string found;
    ASSERT_TRUE(PageTag(c.with_tag, &found)) << c.name;
    EXPECT_EQ(found, YjsTag()) << c.name;
    EXPECT_EQ(StripPageTag(c.with_tag), c.stored) << c.name;
    EXPECT_EQ(InsertPageTag(c.stored, YjsTag()), c.with_tag) << c.name;
    EXPECT_FALSE(PageTag(c.stored, &found)) << c.name;
    EXPECT_EQ(found, "") << c.name;
  }
}

TEST(StripPageTag, CutsTheLineOnlyWhenTheTagStandsAlone) {
  const std::string tag = YjsTag();
  struct Case {
    const char* name;
    std::string page;
    std::string want;
  };
  const Case cases[] = {
      {"alone with trailing blanks", "<p>a</p>\n  " + tag + " \t\n<article data-blockeditor></article>",
       "<p>a</p>\n<article data-blockeditor></article>"},
      {"text before on the line", "<p>a</p>" + tag + "\n<article data-blockeditor></article>",
       "<p>a</p>\n<article data-blockeditor></article>"},
      {"text after on the line", "  " + tag + "<p>a</p>\n<article data-blockeditor></article>",
       "  <p>a</p>\n<article data-blockeditor></article>"},
      {"last line without break", "<article data-blockeditor></article>\n" + tag,
       "<article data-blockeditor></article>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripPageTag(c.page), c.want) << c.name;
}

TEST(PageTag, NotFoundLeavesThePage) {
  const std::string tag = YjsTag();
  const std::string art = Article("");
  struct Case {
    const char* name;
    std::string page;
  };
  const Case cases[] = {
      {"two page tags", Page(tag + tag + art)},
      {"inside template", Page("<template>" + tag + "</template>" + art)},
      {"inside article", Page("<article data-blockeditor>" + tag + "</article>")},
      {"inside a plain article", Page("<article>" + tag + "</article>" + art)},
      {"no end tag", Page(art) + YjsTag().substr(0, YjsTag().size() - 9)},
      {"two articles", Page(tag + art + art)},
      {"no article", Page(tag)},
      {"self-closing article", Page(tag + "<article data-blockeditor/>")},
      {"article in template", Page(tag + "<template>" + art + "</template>")},
      {"not a complete value", Page(LiveTag("blockeditor", R"({"v":1,"y":{"a.0.2":""}})") + art)},
  };
  for (const Case& c : cases) {
    std::string found = "junk";
    EXPECT_FALSE(PageTag(c.page, &found)) << c.name;
    EXPECT_EQ(found, "") << c.name;
    EXPECT_EQ(StripPageTag(c.page), c.page) << c.name;
  }
}

TEST(InsertPageTag, RefusesWhatWouldNotStripBack) {
  const std::string stored = Page(Article("  "));
  struct Case {
    const char* name;
    std::string page;
    std::string tag;
  };
  const Case cases[] = {
      {"wrong merge name", stored, LiveTag("blockeditor.1", R"({"v":1,"y":{}})")},
      {"not live", stored, LiveTag("blockeditor", R"({"v":1,"y":{}})", "static")},
      {"incomplete value", stored, LiveTag("blockeditor", R"({"v":1,"y":{"a.0.2":""}})")},
      {"hybrid value", stored, LiveTag("blockeditor", std::string(kHybrid))},
      {"not a tag at all", stored, "<p>x</p>"},
      {"page holds a hybrid tag", Page(LiveTag("blockeditor.1", std::string(kHybrid)) + Article("  ")), YjsTag()},
      {"page holds a page tag", Page(YjsTag() + "\n" + Article("")), YjsTag()},
      {"two articles", Page(Article("") + Article("")), YjsTag()},
      {"no article", Page("<p>x</p>"), YjsTag()},
      {"self-closing article", Page("<article data-blockeditor/>"), YjsTag()},
  };
  for (const Case& c : cases) EXPECT_EQ(InsertPageTag(c.page, c.tag), c.page) << c.name;
}

TEST(LocateArticle, CountsOnlyOpenArticlesOutsideSkippedRegions) {
  struct Case {
    const char* page;
    ptrdiff_t at;
    int count;
  };
  const Case cases[] = {
      {"ab<article data-blockeditor>", 2, 1},
      {"<ARTICLE DATA-BLOCKEDITOR=''>", 0, 1},
      {"<article>", -1, 0},
      {"<article data-blockeditor/>", -1, 0},
      {"<template><article data-blockeditor></template>", -1, 0},
      {"<template><template></template><article data-blockeditor></template>", -1, 0},
      {"<noscript><article data-blockeditor></noscript>", -1, 0},
      {"<script>'<article data-blockeditor>'</script>", -1, 0},
      {"</template><article data-blockeditor>", 11, 1},
      {"<article data-blockeditor><article data-blockeditor>", -1, 2},
  };
  for (const Case& c : cases) {
    auto [at, count] = LocateArticle(c.page);
    EXPECT_EQ(at, c.at) << c.page;
    EXPECT_EQ(count, c.count) << c.page;
  }
}

TEST(PageRev, OneArticleRevision) {
  struct Case {
    const char* page;
    const char* rev;
  };
  const Case cases[] = {
      {"<article data-blockeditor data-rev=\"12\">", "12"},
      {"<article data-blockeditor data-rev=1 data-rev=2>", "2"},
      {"<article data-blockeditor data-rev='a&amp;b'/>", "a&b"},
      {"<article data-blockeditor>", ""},
      {"<article data-blockeditor data-rev=1><article data-blockeditor data-rev=2>", ""},
      {"<article data-rev=1>", ""},
      {"<template><article data-blockeditor data-rev=1></template>", ""},
      {"<script><article data-blockeditor data-rev=1></script>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PageRev(c.page), c.rev) << c.page;
}

TEST(LocatePage, SpanOfTheTag) {
  const std::string tag = YjsTag();
  const std::string page = "<p>x</p>" + tag + "<article data-blockeditor></article>";
  PageTagSpan span = LocatePage(page);
  EXPECT_EQ(span.start, 8);
  EXPECT_EQ(span.end, 8 + tag.size());
  EXPECT_EQ(span.articles, 1);
  // An article closed before the tag no longer holds it.
  span = LocatePage("<article></article>" + tag);
  EXPECT_EQ(span.start, 19);
  EXPECT_EQ(span.articles, 0);
}

}  // namespace
}  // namespace fernwick::pageadmission
