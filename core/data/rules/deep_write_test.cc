// Writes deep in a page answer as the same writes near its top: what the
// writer learns walking up from one element (content or not, inside a
// no-data region, in a Quarl scope, inside a region already taken) must not
// leak to another.
#include <string>

#include <gtest/gtest.h>

#include "core/data/rules/write_document.h"
#include "core/data/rules/test_values.h"

namespace fernwick::dataapi {
namespace {

constexpr int kLevels = 2000;

// The page with its content wrapped in `levels` divs.
std::string Wrapped(std::string_view content, int levels) {
  std::string page = "<!DOCTYPE html><html><head></head><body>";
  for (int i = 0; i < levels; i++) page += "<div>";
  page += content;
  for (int i = 0; i < levels; i++) page += "</div>";
  return page + "</body></html>";
}

constexpr std::string_view kContent =
    "<div id=r><script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">{}</script></div>"
    "<style id=st>p{}</style><div id=q quarl><span id=s>s</span><b id=qb>b</b></div>"
    "<div id=w><p>x</p><div no-data><p>kept</p></div></div><ul id=l><li>a</li><li>b</li><li>c</li></ul>"
    "<p id=t title=old>text</p><xmp id=x>x</xmp>";

TEST(DeepWrite, DeepWritesAnswerAsShallowOnes) {
  struct Case {
    std::string rules, data;
  };
  const Case cases[] = {
      {R"j({"v":"#st"})j", R"j({"v":"p{color:red}"})j"},
      {R"j({"v":"#s@text"})j", R"j({"v":"count"})j"},
      {R"j({"v":"#qb@title"})j", R"j({"v":"tip"})j"},
      {R"j({"v":"#r"})j", R"j({"v":"gone"})j"},
      {R"j({"v":"#w"})j", R"j({"v":"one text"})j"},
      {R"j({"v":"#x"})j", R"j({"v":"y"})j"},
      {R"j({"v":"#t","w":"#t@title"})j", R"j({"v":"new","w":"tip"})j"},
      {R"j({"l":"#l li[]","v":"#t"})j", R"j({"l":["c","a"],"v":"after"})j"},
      {R"j({"l":"#l li[]","w":"#l li:first@title"})j", R"j({"l":["c","x","a","y"],"w":"first"})j"},
      {R"j({"l":"#l li[]","v":"#st"})j", R"j({"l":["a"],"v":"p{}x"})j"},
      {R"j({"l":["#l li",{"t":"@title","x":"@onclick"}]})j", R"j({"l":[{"t":"1"},{"t":"2","x":"go()"}]})j"},
  };
  for (const Case& c : cases) {
    WriteDetails near_details, deep_details;
    auto near = WriteDocumentWithRules(Wrapped(kContent, 0), J(c.data), J(c.rules), &near_details);
    auto deep = WriteDocumentWithRules(Wrapped(kContent, kLevels), J(c.data), J(c.rules), &deep_details);
    ASSERT_EQ(near.has_value(), deep.has_value()) << c.rules;
    EXPECT_EQ(near_details.refusals, deep_details.refusals) << c.rules;
    if (!near) {
      EXPECT_EQ(near.error().message(), deep.error().message()) << c.rules;
      continue;
    }
    // The deep page is the near one's content in the same wrappers.
    std::string content = near->HTML;
    const std::string open = "<body>", close = "</body>";
    content = content.substr(content.find(open) + open.size());
    content = content.substr(0, content.rfind(close));
    EXPECT_EQ(deep->HTML, Wrapped(content, kLevels)) << c.rules;
    EXPECT_EQ(near->Spliced, deep->Spliced) << c.rules;
  }
}

// Every level of a deep list written at once, its texts and its
// attributes: each lands on its own level.
TEST(DeepWrite, EveryLevelOfADeepListIsWritten) {
  const int levels = 3000;
  std::string page =
      "<html><body><script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
      "{\"items\": [\"li\", {\"name\": \":scope > b\", \"tip\": \":scope > b@title\"}]}</script>";
  std::string want = page, data = "{\"items\":[";
  for (int i = 0; i < levels; i++) {
    page += "<ul><li><b>" + std::to_string(i) + "</b>";
    want += "<ul><li><b title=\"t" + std::to_string(i) + "\">n" + std::to_string(i) + "</b>";
    data += std::string(i ? "," : "") + "{\"name\":\"n" + std::to_string(i) + "\",\"tip\":\"t" + std::to_string(i) +
            "\"}";
  }
  for (int i = 0; i < levels; i++) page += "</li></ul>", want += "</li></ul>";
  page += "</body></html>";
  want += "</body></html>";
  data += "]}";
  auto got = WriteDocument(page, J(data));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->Spliced);
  EXPECT_EQ(got->HTML, want);
}

}  // namespace
}  // namespace fernwick::dataapi
