#include "core/pageadmission/page_inspection.h"

#include <gtest/gtest.h>

#include "core/pageadmission/page_tag.h"
#include "core/pageadmission/test_pages.h"
#include "core/pageadmission/write_admission.h"

namespace fernwick::pageadmission {
namespace {

using testing::Article;
using testing::kHybrid;
using testing::LiveTag;
using testing::Page;
using testing::YjsTag;

TEST(PageInspection, OneScanAnswersEveryQuestion) {
  const std::string tag = YjsTag();
  const std::string page = Page("  " + tag + "\n" + Article("  ") + "<template>" + LiveTag("page.1", "{\"v\":1}") +
                                "</template>" + LiveTag("page.2", "{\"y\":{}}"));
  const PageInspection one(page);
  EXPECT_EQ(one.Kind().kind, PageKind::kYjs);
  EXPECT_EQ(one.Tags(TagNames::kBlockEditor).size(), 1u);
  EXPECT_EQ(one.Tags(TagNames::kOldPage).size(), 1u);  // the one in the template is skipped
  EXPECT_TRUE(one.OldFormat());
  EXPECT_TRUE(one.ClaimsYPage());
  EXPECT_EQ(one.Rev(), "7");
  EXPECT_EQ(one.Article().second, 1);
  EXPECT_GE(one.Located().start, 0);
  // The forms that take page text agree with the inspection.
  std::string a, b;
  EXPECT_EQ(PageTag(page, &a), PageTag(one, &b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, tag);
  EXPECT_EQ(StripPageTag(page), StripPageTag(one));
  EXPECT_EQ(PageRev(page), PageRev(one));
  EXPECT_EQ(LocatePage(page).start, one.Located().start);
  EXPECT_EQ(Inspect(page).kind, one.Kind().kind);
}

// A page that mentions neither "merge" nor "<article" (in any letter case)
// is not scanned; the words in capitals still count.
TEST(PageInspection, PagesWithoutTheWordsAreNotScannedAndCapitalsCount) {
  const PageInspection plain(Page("<script type=\"application/json\">{}</script><p>no tags here</p>"));
  EXPECT_TRUE(plain.Tags(TagNames::kBlockEditor).empty());
  EXPECT_EQ(plain.Article().second, 0);
  EXPECT_EQ(plain.page_scripts(), 0);
  const PageInspection upper(Page("<ARTICLE data-blockeditor data-rev=\"4\"><p>x</p></ARTICLE>"));
  EXPECT_EQ(upper.Article().second, 1);
  EXPECT_EQ(upper.Rev(), "4");
  std::string tag = YjsTag();
  const size_t merge = tag.find("merge");
  ASSERT_NE(merge, std::string::npos);
  tag.replace(merge, 5, "MERGE");
  const PageInspection live(Page(tag + "\n" + Article("")));
  EXPECT_EQ(live.Kind().kind, PageKind::kYjs);
  EXPECT_GE(live.Located().start, 0);
}

TEST(PageInspection, CheckWriteOnInspectionsAgrees) {
  const std::string stored = Page(Article(""));
  const std::string hybrid = Page(LiveTag("blockeditor", kHybrid) + Article(""));
  const std::string yjs = Page(YjsTag() + "\n" + Article(""));
  for (const std::string* s : {&stored, &hybrid, &yjs}) {
    for (const std::string* n : {&stored, &hybrid, &yjs}) {
      auto by_text = CheckWrite(*s, *n, "");
      auto by_view = CheckWrite(PageInspection(*s), PageInspection(*n), "");
      EXPECT_EQ(by_text.has_value(), by_view.has_value());
      if (by_text && by_view) {
        EXPECT_EQ(*by_text, *by_view);
      }
      EXPECT_EQ(NothingToWrite(*s, *n), NothingToWrite(PageInspection(*s), PageInspection(*n)));
    }
  }
}

TEST(InsertPageTag, RefusesWhatWouldNotStripBack) {
  const std::string page = Page(Article("  "));
  const std::string tag = YjsTag();
  // Placed: strips back and finds the same tag.
  const std::string placed = InsertPageTag(page, tag);
  ASSERT_NE(placed, page);
  EXPECT_EQ(StripPageTag(placed), page);
  std::string found;
  ASSERT_TRUE(PageTag(placed, &found));
  EXPECT_EQ(found, tag);
  // Bytes after the tag's end tag, a tag without its end, two tags, a tag
  // whose value is no complete Yjs page value: the page stays.
  for (const std::string& bad : {tag + "<p>", tag.substr(0, tag.size() - 9), tag + tag,
                                 LiveTag("blockeditor", "{\"v\":1,\"y\":{\"a.0.2\":\"x\"}}"), std::string("<p>x</p>")}) {
    EXPECT_EQ(InsertPageTag(page, bad), page) << bad;
  }
  // A page that holds a page script of its own, or whose article stands in
  // another article.
  EXPECT_EQ(InsertPageTag(placed, tag), placed);
  const std::string nested = Page("<article>" + Article("") + "</article>");
  EXPECT_EQ(InsertPageTag(nested, tag), nested);
}

}  // namespace
}  // namespace fernwick::pageadmission
