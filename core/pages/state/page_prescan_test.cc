// The save road's prescan and its memo of written pages: a step the prescan
// skips could have changed or found nothing, and a remembered page is only
// ever used for the same bytes.
#include <gtest/gtest.h>

#include "core/data/commit_record/find.h"
#include "core/data/rules/read_document.h"
#include "core/shared/html_edits/banner.h"
#include "core/history/admission/floor.h"
#include "core/history/admission/page_inspection.h"
#include "core/pages/state/page_memo.h"
#include "core/pages/state/page_prescan.h"
#include "core/pages/runtime/runtime_assets.h"
#include "lib/base/strings.h"

namespace fernwick::server::page_state {
namespace {

namespace pa = pageadmission;

// The facts each flag stands for, worked out the long way.
struct Long {
  bool strips, canonical, inspected, floor, record, script;
  std::string projected;  // the page as projected for a tab
};

constexpr std::string_view kTabURL = "http://notes.localhost:1/page.html";

Long LongWay(const std::string& page) {
  const pa::PageInspection full(page);
  const bool inspected = !full.Tags(pa::TagNames::kBlockEditor).empty() ||
                         !full.Tags(pa::TagNames::kOldPage).empty() || full.page_scripts() > 0 ||
                         full.Article().second > 0 || !full.Rev().empty();
  return Long{htmlutil::StripOfflineBoot(htmlutil::StripBanner(page)) != page,
              page_runtime::CanonicalForWriteWithDir("notes.localhost:1", "", page) != page, inspected,
              pa::PageFormatFloor(page) != 0, commitrecord::Find(page).has_value(),
              base::ToLower(page).find("<script") != std::string::npos,
              page_runtime::ProjectRuntimeHTML(page, kTabURL)};
}

TEST(PagePrescan, ASkippedStepWouldHaveChangedOrFoundNothing) {
  const std::string pad(100, 'x');  // past the block-wise walk's first blocks
  const std::string pages[] = {
      "<!DOCTYPE html><html><body><p>plain</p></body></html>",
      "<html><body>" + pad + "<!--fernwick-banner--><b>x</b><!--/fernwick-banner--></body></html>",
      "<html><head><script src=\"/_/offline/boot.js\"></script></head><body>" + pad + "</body></html>",
      "<html><head><SCRIPT src=\"/_/wispjs/1.32.1/wisp.standalone.js\"></SCRIPT></head></html>",
      "<html><body>" + pad + "<ARTICLE data-blockeditor data-rev=\"3\"></ARTICLE></body></html>",
      "<html><body><script type=\"application/json\" MERGE=\"blockeditor\" wisp=\"live\">{\"blocks\":{}}</script>"
      "</body></html>",
      "<html><head><meta name=\"WISP-BLOCKEDITOR-FORMAT\" content=\"2\"></head><body>" + pad + "</body></html>",
      "<html><body><table sheet-workbook><script type=\"application/json\" Sheet-Commit>{}</script></table>"
      "</body></html>",
      "<html><body>&#47;&sol; &lowbar;" + pad + "</body></html>",
      // Page scripts without the merge word.
      "<html><body><script type=\"application/json\" data-rules-name=\"api\">{}</script>" + pad +
          "<script type=\"application/json\" wisp=\"live\">{\"ydoc\":\"x\"}</script></body></html>",
      // An outside script a tab had pointed at its local copy.
      "<html><head>" + pad + "<script src=\"/_/appscript/" + std::string(32, 'a') +
          ".js\" wisp-authored-url=\"https://cdn.example/x.js\" defer></script></head></html>",
      // The runtime from its hosted address, and one written with references.
      "<html><head>" + pad + "<script src=\"https://WispJS.fernwick.dev/1.32.1/wisp.standalone.js\"></script></head></html>",
      "<html><head>" + pad + "<Script src=\"https:&#47;&#47;wisp&#106;s.fernwick.dev/1.32.1/wisp.standalone.js\"></script></head></html>",
      // A grid, and a rules name in another case.
      "<html><body>" + pad + "<table grid=\"g\"><tr><td>1</td></tr></table></body></html>",
      "<html><body>" + pad + "<script type=\"application/json\" DATA-Rules-Name=\"api\">{}</script></body></html>",
  };
  for (const std::string& page : pages) {
    const PagePrescan scan = PagePrescan::Of(page);
    const Long l = LongWay(page);
    if (!scan.Strips()) {
      EXPECT_FALSE(l.strips) << page;
    }
    if (!scan.local_runtime) {
      EXPECT_FALSE(l.canonical) << page;
    }
    if (!scan.tags) {
      EXPECT_FALSE(l.inspected) << page;
    }
    if (!scan.floor_tag) {
      EXPECT_FALSE(l.floor) << page;
    }
    if (!scan.commit_record) {
      EXPECT_FALSE(l.record) << page;
    }
    if (!scan.script) {
      EXPECT_FALSE(l.script) << page;
    }
    // The data rules reader's look, as its own pass finds it; without the
    // merge word the guard's page-state marker is absent too.
    const dataapi::PageLook look = dataapi::LookThrough(page);
    EXPECT_EQ(scan.grid, look.grids) << page;
    EXPECT_EQ(scan.rules_name, look.rules_name) << page;
    if (!scan.merge) {
      EXPECT_EQ(page.find("merge="), std::string::npos) << page;
    }
    if (!scan.projection_words) {
      EXPECT_EQ(page_runtime::ProjectRuntimeHTML(page, kTabURL, /*without_words=*/true), l.projected) << page;
    }
    // An inspection told what the page mentions finds what a full one finds.
    const pa::PageInspection full(page), told(page, scan.Mentions());
    EXPECT_EQ(told.page_scripts(), full.page_scripts()) << page;
    EXPECT_EQ(told.Tags(pa::TagNames::kBlockEditor).size(), full.Tags(pa::TagNames::kBlockEditor).size()) << page;
    EXPECT_EQ(told.Kind().kind, full.Kind().kind) << page;
    EXPECT_EQ(told.Located().start, full.Located().start) << page;
    EXPECT_EQ(told.Article(), full.Article()) << page;
    EXPECT_EQ(told.Rev(), full.Rev()) << page;
  }
  // Each flag is set by its text and only by it.
  const PagePrescan plain = PagePrescan::Of(pages[0]);
  EXPECT_FALSE(plain.Strips() || plain.local_runtime || plain.tags || plain.merge || plain.floor_tag ||
               plain.commit_record || plain.script || plain.projection_words || plain.grid || plain.rules_name);
  EXPECT_TRUE(PagePrescan::Of(pages[13]).grid);
  EXPECT_TRUE(PagePrescan::Of(pages[14]).rules_name);
  EXPECT_TRUE(PagePrescan::Of(pages[1]).banner);
  EXPECT_TRUE(PagePrescan::Of(pages[2]).offline_boot);
  EXPECT_TRUE(PagePrescan::Of(pages[3]).local_runtime);
  EXPECT_TRUE(PagePrescan::Of(pages[4]).tags && PagePrescan::Of(pages[4]).article);
  EXPECT_FALSE(PagePrescan::Of(pages[3]).article);
  EXPECT_TRUE(PagePrescan::Of(pages[5]).merge);
  EXPECT_TRUE(PagePrescan::Of(pages[6]).floor_tag);
  EXPECT_TRUE(PagePrescan::Of(pages[7]).commit_record);
  EXPECT_TRUE(PagePrescan::Of(pages[8]).local_runtime);
  EXPECT_TRUE(PagePrescan::Of(pages[10]).local_runtime);
  EXPECT_TRUE(LongWay(pages[10]).canonical);
  EXPECT_TRUE(PagePrescan::Of(pages[3]).script && PagePrescan::Of(pages[3]).projection_words);
  EXPECT_FALSE(PagePrescan::Of(pages[4]).script || PagePrescan::Of(pages[4]).projection_words);
  EXPECT_TRUE(PagePrescan::Of(pages[8]).projection_words);  // "&#"
  EXPECT_TRUE(PagePrescan::Of(pages[11]).projection_words);
  EXPECT_TRUE(PagePrescan::Of(pages[12]).script && PagePrescan::Of(pages[12]).projection_words);
}

std::shared_ptr<PageMemo::Entry> EntryOf(std::string bytes) {
  auto e = std::make_shared<PageMemo::Entry>();
  e->bytes = std::make_shared<const std::string>(std::move(bytes));
  e->hash = "h";
  return e;
}

TEST(PageMemo, MatchesOnlyTheSameBytesAndStaysWithinItsBounds) {
  PageMemo memo;
  memo.Put("/a", EntryOf("abc"));
  EXPECT_NE(memo.Match("/a", "abc"), nullptr);
  EXPECT_EQ(memo.Match("/a", "abd"), nullptr);   // same size, other bytes
  EXPECT_EQ(memo.Match("/a", "abcd"), nullptr);
  EXPECT_EQ(memo.Match("/b", "abc"), nullptr);   // another page
  memo.Forget("/a");
  EXPECT_EQ(memo.Match("/a", "abc"), nullptr);
  // The least recently used page goes first once the count is reached.
  for (size_t i = 0; i < PageMemo::kMaxEntries; ++i) memo.Put("/p" + std::to_string(i), EntryOf("x"));
  EXPECT_NE(memo.Match("/p0", "x"), nullptr);  // now the most recently used
  memo.Put("/new", EntryOf("x"));
  EXPECT_NE(memo.Match("/p0", "x"), nullptr);
  EXPECT_EQ(memo.Match("/p1", "x"), nullptr);
  // Byte bound: a page larger than it is not kept, and big pages push out others.
  memo.Put("/huge", EntryOf(std::string(PageMemo::kMaxBytes + 1, 'h')));
  EXPECT_EQ(memo.Match("/huge", std::string(PageMemo::kMaxBytes + 1, 'h')), nullptr);
  const std::string half(PageMemo::kMaxBytes / 2 + 1, 'b');
  memo.Put("/b1", EntryOf(half));
  memo.Put("/b2", EntryOf(half));
  EXPECT_EQ(memo.Match("/b1", half), nullptr);
  EXPECT_NE(memo.Match("/b2", half), nullptr);
}

}  // namespace
}  // namespace fernwick::server::page_state
