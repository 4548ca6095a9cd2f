#include "core/served/listing/listing_page.h"

#include <gtest/gtest.h>

namespace fernwick::servedlisting {
namespace {

size_t Count(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != hay.npos; at = hay.find(needle, at + needle.size())) n++;
  return n;
}

TEST(ListingPage, WordBreaks) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"myFile-draft3.final.html", "my<wbr>File-<wbr>draft<wbr>3.<wbr>final<wbr>.html"},
      {"a_b/c", "a_<wbr>b/<wbr>c"},
      {"ABC", "ABC"},
      {"aB", "a<wbr>B"},
      {"v2", "v<wbr>2"},
      {"22a", "22a"},
      {".hidden", ".hidden"},
      {"notes.html", "notes<wbr>.html"},
      {"a.", "a<wbr>."},
      {"plain", "plain"},
      {"", ""},
      {"x&amp;Y", "x&amp;Y"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddWordBreaks(c.in), c.out) << c.in;
}

TEST(ListingPage, EscapingAndEncoding) {
  EXPECT_EQ(EscapeHTML(R"(<a href="x">&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(EncodeURIComponent("a b#c/é!~*'()-_.?&"), "a%20b%23c%2F%C3%A9!~*'()-_.%3F%26");
  EXPECT_EQ(EncodePathSegments("my docs/a#b/c"), "my%20docs/a%23b/c");
  EXPECT_EQ(EncodePathSegments(""), "");
}

TEST(ListingPage, EmptyRoot) {
  const std::string page = RenderDirListing("", {{".git", true}, {".DS_Store", false}, {"sites-versions", true}});
  EXPECT_NE(page.find("<title>Home - Corvanta Local</title>"), page.npos);
  EXPECT_NE(page.find("<p class=\"empty-message\">This directory is empty</p>"), page.npos);
  EXPECT_NE(page.find("<span class=\"breadcrumb-current\">Home</span>"), page.npos);
  EXPECT_EQ(page.find("list-item"), page.npos);
  EXPECT_EQ(page.find("sites-versions"), page.npos);
  EXPECT_EQ(page.find("breadcrumb-link"), page.npos);
  EXPECT_NE(page.find("href=\"/__templates/directory-listing.css\""), page.npos);
  EXPECT_NE(page.find("href=\"/favicon.svg\" type=\"image/svg+xml\""), page.npos);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
}

TEST(ListingPage, EntriesFoldersFirstEscapedAndLinked) {
  const std::vector<ListingEntry> entries = {
      {"<b>&.txt", false}, {"Report.HTML", false}, {"my docs", true}, {"report.html", false},
      {"sites-versions", true}, {"z#é", true}, {".env", false}};
  const std::string page = RenderDirListing("", entries);
  EXPECT_EQ(page.find("This directory is empty"), page.npos);
  EXPECT_EQ(page.find("sites-versions"), page.npos) << "hidden in the root";
  EXPECT_EQ(page.find(".env"), page.npos);
  EXPECT_EQ(page.find("<b>"), page.npos) << "a name never becomes markup";
  EXPECT_NE(page.find("href=\"/%3Cb%3E%26.txt\""), page.npos);
  EXPECT_NE(page.find("&lt;b&gt;&amp;<wbr>.txt"), page.npos);
  EXPECT_NE(page.find("href=\"/z%23%C3%A9\""), page.npos);
  EXPECT_NE(page.find(">z#é<"), page.npos);
  // Folders first in the given order, then files in the given order.
  const size_t my = page.find("href=\"/my%20docs\""), z = page.find("href=\"/z%23%C3%A9\"");
  const size_t lt = page.find("href=\"/%3Cb%3E"), upper = page.find("href=\"/Report.HTML\"");
  const size_t lower = page.find("href=\"/report.html\"");
  ASSERT_NE(lower, page.npos);
  EXPECT_LT(my, z);
  EXPECT_LT(z, lt);
  EXPECT_LT(lt, upper);
  EXPECT_LT(upper, lower);
  EXPECT_EQ(Count(page, "class=\"list-item\""), 5u);
  EXPECT_EQ(Count(page, "<hr class=\"divider-dashed\">"), 6u);
  // Report.HTML gets the page icon, report.html the globe.
  auto icon_after = [&](size_t at) { return page.substr(at, page.find("</span>", at) - at); };
  EXPECT_NE(icon_after(upper).find("M6 3h8"), page.npos);
  EXPECT_NE(icon_after(lower).find("<circle"), page.npos);
}

TEST(ListingPage, SubFolderBreadcrumbsAndLinks) {
  const std::string page = RenderDirListing("a b/b&c/c", {{"sites-versions", true}, {"x.html", false}});
  EXPECT_NE(page.find("<title>a b/b&amp;c/c - Corvanta Local</title>"), page.npos);
  EXPECT_NE(page.find("<a href=\"/\" class=\"breadcrumb-icon\">"), page.npos);
  EXPECT_NE(page.find("<a href=\"/a%20b\" class=\"breadcrumb-link\">a b</a>"), page.npos);
  EXPECT_NE(page.find("<a href=\"/a%20b/b%26c\" class=\"breadcrumb-link\">b&amp;c</a>"), page.npos);
  EXPECT_NE(page.find("<span class=\"breadcrumb-current\">c</span>"), page.npos);
  EXPECT_EQ(Count(page, "breadcrumb-separator"), 3u);
  EXPECT_NE(page.find("href=\"/a%20b/b%26c/c/sites-versions\""), page.npos) << "only the root hides it";
  EXPECT_NE(page.find("href=\"/a%20b/b%26c/c/x.html\""), page.npos);
}

}  // namespace
}  // namespace fernwick::servedlisting
