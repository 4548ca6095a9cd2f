#include "core/pageadmission/live_tags.h"

#include <gtest/gtest.h>

#include "core/dataapi/strict_json.h"
#include "core/pageadmission/test_pages.h"

namespace fernwick::pageadmission {
namespace {

using testing::kHybrid;
using testing::LiveTag;
using testing::Page;
using testing::YjsTag;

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

TEST(YPageValue, SplitEntries) {
  struct Case {
    const char* y;
    bool complete;
  };
  const Case cases[] = {
      {R"({"a.0.2":"","a.1.2":""})", true},
      {R"({"a.0.2":""})", false},
      {R"({"a.0.2":"","a.1.2":"","a":""})", false},
      {R"({"a.0.2":"","a.1.3":""})", false},
      {R"({"a.2.2":""})", false},
      {R"({"a.0.0":""})", false},
      {R"({"a.b.0.1":"","a.b":"x.y"})", false},
      {R"({"a.b.0.1":"","a.c":"x.y"})", true},
      {R"({"a.0.9223372036854775808":""})", false},
      {R"({"a.9007199254740991.9007199254740992":""})", false},
      {R"({"a.0.1":1})", false},
      {R"({"x.1":"","x..0.1":""})", true},
  };
  for (const Case& c : cases) {
    auto v = dataapi::ParseStrict(std::string(R"({"v":1,"y":)") + c.y + "}");
    ASSERT_TRUE(v) << c.y;
    EXPECT_EQ(YPageValue(*v, true), c.complete) << c.y;
  }
  // Without completeness a missing chunk is allowed, a clash is not.
  auto partial = dataapi::ParseStrict(R"({"v":1,"y":{"a.0.2":""}})");
  EXPECT_TRUE(YPageValue(*partial, false));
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
