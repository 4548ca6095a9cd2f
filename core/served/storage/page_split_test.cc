#include "core/served/storage/page_split.h"

#include <gtest/gtest.h>

#include "core/history/admission/test_pages.h"

namespace fernwick::served {
namespace {
namespace tp = pageadmission::testing;

TEST(SplitPage, RoundTrips) {
  struct Case {
    const char* name;
    std::string eol;
    std::string indent;
  } cases[] = {{"lf", "\n", "  "}, {"crlf", "\r\n", "    "}, {"cr", "\r", "\t"}, {"no indent", "\n", ""}};
  for (const auto& c : cases) {
    const std::string tag = tp::YjsTag();
    const std::string page = tp::Page(c.indent + tag + c.eol + tp::Article(c.indent, c.eol), c.eol);
    auto [file, record] = SplitPage(page);
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(record->Rev, "7");
    EXPECT_EQ(record->Tag, tag);
    EXPECT_EQ(file, tp::Page(tp::Article(c.indent, c.eol), c.eol)) << c.name;
    EXPECT_EQ(ComposePage(file, record), page) << c.name;
    EXPECT_EQ(PageRevOf(file), "7");
  }
}

TEST(SplitPage, ScriptAfterTheRegionComesBackInFront) {
  const std::string tag = tp::YjsTag();
  const std::string page = tp::Page(tp::Article("  ") + "  " + tag + "\n");
  auto [file, record] = SplitPage(page);
  ASSERT_TRUE(record);
  EXPECT_EQ(file, tp::Page(tp::Article("  ")));
  EXPECT_EQ(ComposePage(file, record), tp::Page("  " + tag + "\n" + tp::Article("  ")));
  // A script sharing its line with other markup is cut alone.
  const std::string inline_page = tp::Page("<p>x</p>" + tag + tp::Article(""));
  auto [inline_file, inline_record] = SplitPage(inline_page);
  ASSERT_TRUE(inline_record);
  EXPECT_EQ(inline_file, tp::Page("<p>x</p>" + tp::Article("")));
}

TEST(SplitPage, PagesThatDoNotSplit) {
  const std::string tag = tp::YjsTag();
  const std::string cases[] = {
      tp::Page(tag + "\n" + tp::Article("") + tp::Article("")),                               // two regions
      tp::Page(tag + "\n" + tag + "\n" + tp::Article("")),                                   // two live scripts
      tp::Page("<article data-blockeditor data-rev=\"7\">" + tag + "</article>\n"),          // script inside
      tp::Page(tag + "\n<article data-blockeditor><p>x</p></article>\n"),                    // no data-rev
      tp::Page(tag + "\n<template>" + tp::Article("") + "</template>\n"),                    // region in template
      tp::Page(tp::LiveTag("blockeditor", "{\"blocks\":{},\"deleted\":null}") + "\n" + tp::Article("")),  // not yjs
      tp::Page(tp::Article("")),                                                              // no script
  };
  for (const auto& page : cases) {
    auto [file, record] = SplitPage(page);
    EXPECT_FALSE(record) << page;
    EXPECT_EQ(file, page);
  }
  // A region inside a template is not counted: the real one splits.
  const std::string templated = tp::Page("<template>" + tp::Article("") + "</template>\n" + tag + "\n" + tp::Article(""));
  EXPECT_EQ(LocatePageSplit(templated).regions, 1);
  EXPECT_TRUE(SplitPage(templated).second);
}

TEST(SplitPage, RegionAttributeInAnyLetterCase) {
  const std::string tag = tp::YjsTag();
  std::string article = tp::Article("  ", "\n");
  const size_t at = article.find("data-blockeditor");
  ASSERT_NE(at, std::string::npos);
  article.replace(at, 16, "DATA-BlockEditor");
  const std::string page = tp::Page("  " + tag + "\n" + article, "\n");
  EXPECT_TRUE(MayHoldRegion(page));
  auto [file, record] = SplitPage(page);
  ASSERT_TRUE(record);
  EXPECT_EQ(PageRevOf(file), "7");
  EXPECT_EQ(ComposePage(file, record), page);
  EXPECT_FALSE(MayHoldRegion(tp::Page("<article data-rev=\"7\"><p>x</p></article>", "\n")));
}

TEST(LocatePageSplit, NestedArticlesAndRawText) {
  const std::string page =
      "<article data-blockeditor data-rev=\"a\" data-rev=\"b\"><article>in</article><p></p></article>"
      "<script>var s = '<article data-blockeditor data-rev=\"x\">';</script>";
  const SplitPosition pos = LocatePageSplit(page);
  EXPECT_EQ(pos.regions, 1);
  EXPECT_EQ(pos.rev, "b");  // the last of a repeated attribute counts
  EXPECT_EQ(pos.region_start, 0);
  EXPECT_EQ(page.substr(0, pos.region_end).size(), page.find("<script>"));
  // An unclosed region ends at the page's end.
  const std::string open = "<article data-blockeditor data-rev=1><p>";
  EXPECT_EQ(LocatePageSplit(open).region_end, open.size());
}

TEST(ComposePage, OnlyWhenTheRevisionsAgree) {
  const std::string file = tp::Page(tp::Article("  "));
  const PageRecord rec{1, "7", tp::YjsTag()};
  EXPECT_EQ(ComposePage(file, PageRecord{1, "8", rec.Tag}), file);
  EXPECT_EQ(ComposePage(file, PageRecord{2, "7", rec.Tag}), file);
  EXPECT_EQ(ComposePage(file, PageRecord{1, "", rec.Tag}), file);
  EXPECT_EQ(ComposePage(file, std::nullopt), file);
  // A file that still holds a live tag is not composed again.
  const std::string holding = tp::Page(rec.Tag + "\n" + tp::Article("  "));
  EXPECT_EQ(ComposePage(holding, rec), holding);
  // A region on the first line takes the page's first line break.
  EXPECT_EQ(ComposePage(tp::Article("", "\r\n") + "x\r\n", rec), rec.Tag + "\r\n" + tp::Article("", "\r\n") + "x\r\n");
  // A region after other markup on its line gets the script alone.
  EXPECT_EQ(ComposePage("<p>x</p>" + tp::Article(""), rec), "<p>x</p>" + rec.Tag + tp::Article(""));
}

TEST(StampPageRev, Cases) {
  struct Case {
    std::string page;
    std::string rev;
    std::string want;
    bool stamped;
  } cases[] = {
      {"<article data-blockeditor data-rev=\"7\"><p>", "9", "<article data-blockeditor data-rev=\"9\"><p>", true},
      {"<article data-blockeditor DATA-REV='7' id=x>", "9", "<article data-blockeditor data-rev=\"9\" id=x>", true},
      {"<article data-blockeditor data-rev=7>", "9", "<article data-blockeditor data-rev=\"9\">", true},
      {"<article title=\"a>b\" data-blockeditor>", "9", "<article title=\"a>b\" data-blockeditor data-rev=\"9\">", true},
      {"<article data-blockeditor>", "a\"b", "<article data-blockeditor data-rev=\"a&quot;b\">", true},
      {"<article data-blockeditor data-rev=\"7\">", "", "<article data-blockeditor data-rev=\"7\">", false},
      {"<p>no region</p>", "9", "<p>no region</p>", false},
  };
  for (const auto& c : cases) {
    auto [out, stamped] = StampPageRev(c.page, c.rev, 0);
    EXPECT_EQ(out, c.want) << c.page;
    EXPECT_EQ(stamped, c.stamped) << c.page;
    if (stamped) {
      EXPECT_EQ(PageRevOf(out), c.rev);
    }
  }
  auto [floored, ok] = StampPageRev(tp::Page(tp::Article("")), "8", 3);
  EXPECT_TRUE(ok);
  EXPECT_NE(floored.find("wisp-blockeditor-format"), std::string::npos);
}

}  // namespace
}  // namespace fernwick::served
