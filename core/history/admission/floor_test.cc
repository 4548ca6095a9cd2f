#include "core/history/admission/floor.h"

#include <gtest/gtest.h>

namespace fernwick::pageadmission {
namespace {

TEST(PageFormatFloor, ReadsFirstFloorTag) {
  struct Case {
    const char* page;
    int64_t floor;
  };
  const Case cases[] = {
      {"<html><head></head><body>x</body></html>", 0},
      {R"(<meta name="wisp-blockeditor-format" content="3">)", 3},
      {R"(<meta name="wisp-blockeditor-format" content="007">)", 7},
      {R"(<meta name="wisp-blockeditor-format" content="0">)", 0},
      {R"(<meta name="wisp-blockeditor-format" content="-4">)", 0},
      {R"(<meta name="wisp-blockeditor-format">)", 0},
      {R"(<meta name="wisp-blockeditor-format" content="12px">)", 12},
      {R"(<META NAME='wisp-blockeditor-format' CONTENT=9>)", 9},
      {R"(<meta content="4" name=wisp-blockeditor-format>)", 4},
      // Beyond the signed 64-bit range.
      {R"(<meta name="wisp-blockeditor-format" content="9223372036854775808">)", 0},
      {R"(<meta name="wisp-blockeditor-format" content="9223372036854775807">)", INT64_MAX},
      // Only the first floor tag counts.
      {R"(<meta name="wisp-blockeditor-format" content="2"><meta name="wisp-blockeditor-format" content="8">)", 2},
      {R"(<meta name="wisp-blockeditor-format" content="x"><meta name="wisp-blockeditor-format" content="8">)", 0},
      // Another meta name does not count.
      {R"(<meta name="viewport" content="3">)", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PageFormatFloor(c.page), c.floor) << c.page;
}

TEST(FormatCapability, AcceptsOnlyPlainPositiveDecimals) {
  struct Case {
    const char* header;
    int64_t format;
  };
  const Case cases[] = {
      {"4", 4},   {"004", 4}, {" \t4 ", 4}, {"", 0},      {"0", 0},
      {"-4", 0},  {"4a", 0},  {"4.0", 0},   {"+4", 0},    {"4 4", 0},
      {"9223372036854775807", INT64_MAX},   {"9223372036854775808", 0},
      {"99999999999999999999999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCapability(c.header), c.format) << "[" << c.header << "]";
}

TEST(WithPageFormatFloor, PlacesOrRewritesTheTag) {
  const std::string tag3 = R"(<meta name="wisp-blockeditor-format" content="3">)";
  struct Case {
    const char* name;
    std::string page;
    int64_t floor;
    std::string want;
  };
  const Case cases[] = {
      {"before </head>", "<html><head><title>t</title></HEAD ><body></body>", 3,
       "<html><head><title>t</title>" + tag3 + "</HEAD ><body></body>"},
      {"before <body", "<p>x</p><BODY class=a>y", 3, "<p>x</p>" + tag3 + "<BODY class=a>y"},
      {"at the start", "<p>just text</p>", 3, tag3 + "<p>just text</p>"},
      {"not <bodyx", "<bodyx>", 3, tag3 + "<bodyx>"},
      {"lower floor rewrites", R"(a<meta content='7' name="wisp-blockeditor-format" >b)", 3, "a" + tag3 + "b"},
      {"same floor unchanged", R"(a<META name=wisp-blockeditor-format content=03>b)", 3,
       R"(a<META name=wisp-blockeditor-format content=03>b)"},
      {"tag without content rewrites", R"(<meta name="wisp-blockeditor-format"></head>)", 3, tag3 + "</head>"},
      {"second tag untouched",
       R"(<meta name="wisp-blockeditor-format" content="1"><meta name="wisp-blockeditor-format" content="3">)", 3,
       tag3 + R"(<meta name="wisp-blockeditor-format" content="3">)"},
      {"zero leaves the page", "<head></head>", 0, "<head></head>"},
      {"negative leaves the page", "<head></head>", -2, "<head></head>"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithPageFormatFloor(c.page, c.floor), c.want) << c.name;
}

TEST(CheckPageFormat, AdmitsAtOrAboveTheFloorAndRaisesIt) {
  const std::string plain = "<html><head></head><body>x</body></html>";
  const std::string stored3 = R"(<html><head><meta name="wisp-blockeditor-format" content="3"></head></html>)";
  const std::string incoming5 = R"(<html><head><meta name="wisp-blockeditor-format" content="5"></head></html>)";

  // No floor anywhere, no header: the bytes pass unchanged.
  auto r = CheckPageFormat(plain, plain, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, plain);

  // The stored floor is carried into the incoming page.
  r = CheckPageFormat(stored3, plain, 3);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, R"(<html><head><meta name="wisp-blockeditor-format" content="3"></head><body>x</body></html>)");

  // The incoming page's own higher floor stands.
  r = CheckPageFormat(stored3, incoming5, 5);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, incoming5);

  // Below the floor: refused with the floor as minimum.
  for (int64_t editor : {int64_t{2}, int64_t{0}, int64_t{-1}}) {
    auto refused = CheckPageFormat(stored3, plain, editor);
    ASSERT_FALSE(refused) << editor;
    EXPECT_EQ(refused.error().minimum, 3);
    EXPECT_EQ(refused.error().Message(), kFormatRefusalText);
  }
  auto refused = CheckPageFormat(stored3, incoming5, 4);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().minimum, 5);
}

}  // namespace
}  // namespace fernwick::pageadmission
