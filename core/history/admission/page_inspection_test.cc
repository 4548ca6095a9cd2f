#include "core/history/admission/page_inspection.h"

#include <gtest/gtest.h>

#include "core/history/admission/page_tag.h"
#include "core/history/admission/test_pages.h"
#include "core/history/admission/write_admission.h"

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

// The walk passes over most tags without the tokenizer; an article or a
// live tag that the tokenizer would read as text, a comment or a value is
// still not one, and one among many other tags still is.
TEST(PageInspection, TagsOnlyTheTokenizerSeesAsMarkupCount) {
  const std::string article = "<article data-blockeditor data-rev=\"9\">x</article>";
  const std::string live = YjsTag();
  struct Case {
    std::string body;
    int articles;
    size_t live_tags;
  };
  const Case cases[] = {
      {"<div><p class=a>t</p><articles data-blockeditor></articles>" + article + "<br/></div>", 1, 0},
      {"<p title='" + article + live + "'>t</p>", 0, 0},
      {"<p title='" + article + "'>t</p>" + live, 0, 1},
      {"<!-- " + article + live + " -->", 0, 0},
      {"<textarea>" + article + live + "</textarea>", 0, 0},
      {"<TITLE>" + article + "</TITLE>" + live, 0, 1},
      {"<style>" + article + "</style><xmp>" + live + "</xmp>", 0, 0},
      {"<noembed>" + article + "</noembed>" + live + "<iframe>" + article + "</iframe>", 0, 1},
      {"<template><p>" + article + "</p></template><p>" + live + "</p>", 0, 1},
      {"<DIV><P>a</P>" + article + "</DIV>" + live, 1, 1},
      {"<p a=1 b=2 a=3>" + article + "</p>", 1, 0},
      {"<plaintext>" + article + live, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string page = Page(c.body + "<p>merge</p>");
    const PageInspection one(page);
    EXPECT_EQ(one.Article().second, c.articles);
    EXPECT_EQ(one.Rev(), c.articles == 1 ? "9" : "");
    EXPECT_EQ(one.Tags(TagNames::kBlockEditor).size(), c.live_tags);
  }
}

// The words are found at any offset of the page, in either case, across
// the sixteen-byte steps its scan takes.
TEST(PageInspection, TheWordsCountWhereverTheyBegin) {
  const std::string tag = YjsTag();
  std::string upper = tag;
  upper.replace(upper.find("merge"), 5, "mErGe");
  for (size_t pad = 0; pad < 40; ++pad) {
    SCOPED_TRACE(pad);
    const std::string article = std::string(pad, 'm') + "<ArTiClE data-blockeditor data-rev=\"4\">";
    EXPECT_EQ(PageInspection(article).Article().second, 1);
    EXPECT_EQ(PageInspection(std::string(pad, '<') + upper).Tags(TagNames::kBlockEditor).size(), 1u);
  }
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

TEST(InsertPageTag, PlacesAYjsTagAndRefusesWhatWouldNotStripBack) {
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


TEST(LiveTags, FindsOnlyLiveJSONScripts) {
  const std::string page = Page(
      LiveTag("blockeditor", "1") +                                               // found
      "<script src=x.js type=application/json wisp=live merge=blockeditor.1></script>" +  // src
      "<template>" + LiveTag("blockeditor.2", "2") + "</template>" +               // template
      "<noscript>" + LiveTag("blockeditor.3", "3") + "</noscript>" +               // noscript
      LiveTag("blockeditor.4", "4", "live", "text/json") +                        // wrong type
      LiveTag("blockeditor.5", "5", "static") +                                   // not live
      LiveTag("blockeditor.6", "6", "x  live\tephemeral", "application/ld+json") +  // found, ephemeral
      LiveTag("blockeditor.7", "7", "live", " Application/JSON ; charset=utf-8") +  // found
      LiveTag("page.1", "8") +                                                     // other pattern
      LiveTag("blockeditorx", "9") +                                               // no match
      "<script wisp=live merge=blockeditor.8>10</script>" +                        // no type
      "<svg>" + LiveTag("blockeditor.9", "11") + "</svg>");                       // found
  auto tags = LiveTags(page, TagNames::kBlockEditor);
  std::vector<std::string> names, texts;
  for (const RawTag& t : tags) {
    names.push_back(t.name);
    texts.push_back(t.text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"blockeditor", "blockeditor.6", "blockeditor.7", "blockeditor.9"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "6", "7", "11"}));
  EXPECT_FALSE(tags[0].ephemeral);
  EXPECT_TRUE(tags[1].ephemeral);

  auto old = LiveTags(page, TagNames::kOldPage);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].name, "page.1");
}

TEST(LiveTags, FirstOfRepeatedAttributesCounts) {
  const std::string page =
      "<script type=application/json type=text/plain wisp=live wisp=static merge=blockeditor merge=x>1</script>";
  EXPECT_EQ(LiveTags(page, TagNames::kBlockEditor).size(), 1u);
}

TEST(Inspect, KindsAndFaults) {
  struct Case {
    const char* name;
    std::string page;
    PageKind kind;
    std::string_view fault;
    size_t tags;
  };
  const std::string yjs_value = R"({v: 1, y: {}})";
  const Case cases[] = {
      {"plain page", Page("<p>x</p>"), PageKind::kNone, "", 0},
      {"merge in prose", Page("<p>we merge blockeditor tags</p>"), PageKind::kNone, "", 0},
      {"only old tags", Page(LiveTag("page", R"({"v":1})")), PageKind::kNone, "", 0},
      {"yjs relaxed", Page(LiveTag("blockeditor", yjs_value)), PageKind::kYjs, "", 1},
      {"yjs with g and chunks", Page(LiveTag("blockeditor", R"({"v":1,"g":[1],"y":{"a.0.2":"x","a.1.2":"y","b":""}})")),
       PageKind::kYjs, "", 1},
      {"ephemeral", Page(LiveTag("blockeditor", yjs_value, "live ephemeral")), PageKind::kInvalid,
       kFaultEphemeralTag, 0},
      {"duplicate", Page(LiveTag("blockeditor", std::string(kHybrid)) + LiveTag("blockeditor", std::string(kHybrid))),
       PageKind::kInvalid, kFaultDuplicateTag, 0},
      {"bad json", Page(LiveTag("blockeditor", "{")), PageKind::kInvalid, kFaultInvalidJSON, 0},
      {"hybrid pair",
       Page(LiveTag("blockeditor", std::string(kHybrid)) + LiveTag("blockeditor.1", R"({"blocks":{}})")),
       PageKind::kHybrid, "", 2},
      {"deleted list", Page(LiveTag("blockeditor", R"({"blocks":{},"deleted":[]})")), PageKind::kOther, "", 1},
      {"extra member", Page(LiveTag("blockeditor", R"({"blocks":{},"x":1})")), PageKind::kOther, "", 1},
      {"yjs under blockeditor.1", Page(LiveTag("blockeditor.1", yjs_value)), PageKind::kInvalid, kFaultInvalidYjs, 1},
      {"v is 2", Page(LiveTag("blockeditor", R"({"v":2,"y":{}})")), PageKind::kInvalid, kFaultInvalidYjs, 1},
      {"v is text", Page(LiveTag("blockeditor", R"({"v":"1","y":{}})")), PageKind::kInvalid, kFaultInvalidYjs, 1},
      {"extra x", Page(LiveTag("blockeditor", R"({"v":1,"y":{},"x":0})")), PageKind::kInvalid, kFaultInvalidYjs, 1},
      {"y number", Page(LiveTag("blockeditor", R"({"v":1,"y":3})")), PageKind::kInvalid, kFaultInvalidYjs, 1},
      {"only y", Page(LiveTag("blockeditor", R"({"y":{}})")), PageKind::kInvalid, kFaultInvalidYjs, 1},
      {"yjs beside hybrid",
       Page(LiveTag("blockeditor", yjs_value) + LiveTag("blockeditor.1", std::string(kHybrid))), PageKind::kInvalid,
       kFaultInvalidYjs, 2},
  };
  for (const Case& c : cases) {
    Inspection got = Inspect(c.page);
    EXPECT_EQ(PageKindName(got.kind), PageKindName(c.kind)) << c.name;
    EXPECT_EQ(got.fault, c.fault) << c.name;
    EXPECT_EQ(got.tags.size(), c.tags) << c.name;
  }
}

TEST(ClaimsYPage, LooksOnlyAtVAndY) {
  const std::string ephemeral = Page(LiveTag("blockeditor", "{v:1,y:{}}", "live ephemeral"));
  EXPECT_TRUE(ClaimsYPage(ephemeral));
  EXPECT_EQ(Inspect(ephemeral).fault, kFaultEphemeralTag);
  EXPECT_TRUE(ClaimsYPage(Page(LiveTag("blockeditor.3", R"({"v":1,"y":{"a":5},"x":1})"))));
  EXPECT_FALSE(ClaimsYPage(Page(LiveTag("blockeditor", R"({"v":2,"y":{}})"))));
  EXPECT_FALSE(ClaimsYPage(Page(LiveTag("blockeditor", R"({"v":1,"y":[]})"))));
  EXPECT_FALSE(ClaimsYPage(Page(LiveTag("page", R"({"v":1,"y":{}})"))));
}

TEST(OldBlockeditorFormat, DetectsPageTagsWithVOrY) {
  EXPECT_TRUE(OldBlockeditorFormat(Page(LiveTag("page.3", R"({"v":1})"))));
  EXPECT_TRUE(OldBlockeditorFormat(Page(LiveTag("page", "{y:{}}", "live ephemeral"))));
  EXPECT_FALSE(OldBlockeditorFormat(Page(LiveTag("page.3", R"({"blocks":{}})"))));
  EXPECT_FALSE(OldBlockeditorFormat(Page(LiveTag("blockeditor", R"({"v":1,"y":{}})"))));
}

}  // namespace
}  // namespace fernwick::pageadmission
