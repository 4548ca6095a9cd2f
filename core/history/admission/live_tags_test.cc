#include "core/history/admission/live_tags.h"

#include <gtest/gtest.h>

#include "core/data/values/strict_json.h"
#include "core/history/admission/test_pages.h"

namespace fernwick::pageadmission {
namespace {

using testing::kHybrid;
using testing::LiveTag;
using testing::Page;
using testing::YjsTag;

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

TEST(PageScript, Attributes) {
  using Attrs = std::map<std::string, std::string>;
  EXPECT_TRUE(PageScript(Attrs{{"merge", "blockeditor"}, {"type", "application/json"}, {"wisp", "live"}}));
  EXPECT_TRUE(PageScript(Attrs{{"merge", "blockeditor"}, {"type", "x+json;q=1"}, {"wisp", "a live ephemeral"}}));
  EXPECT_FALSE(PageScript(Attrs{{"merge", "blockeditor.1"}, {"type", "application/json"}, {"wisp", "live"}}));
  EXPECT_FALSE(PageScript(Attrs{{"merge", "blockeditor"}, {"wisp", "live"}}));
  EXPECT_FALSE(
      PageScript(Attrs{{"merge", "blockeditor"}, {"type", "application/json"}, {"wisp", "live"}, {"src", ""}}));
  EXPECT_FALSE(PageScript(Attrs{{"merge", "blockeditor"}, {"type", "application/json"}, {"wisp", "lively"}}));
}

}  // namespace
}  // namespace fernwick::pageadmission
