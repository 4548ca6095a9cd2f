#include "core/data/rules/copy_strip.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/data/rules/document.h"

namespace fernwick::dataapi {
namespace {

TEST(StripCopyContent, RemovesSectionsAndKeepsEveryOtherByte) {
  struct Case {
    std::string name, page, want;
  };
  const Case cases[] = {
      {"no marker at all", "<p>Hello</p>", "<p>Hello</p>"},
      {"marker only in text", "<p>wisp and DATA-PAID-ONLY</p>", "<p>wisp and DATA-PAID-ONLY</p>"},
      {"own line takes its break and indentation",
       "<body>\n  <p>a</p>\n  <div wisp=\"no-copy\">secret\n  </div>\n  <p  class=x>b</p>\n</body>",
       "<body>\n  <p>a</p>\n  <p  class=x>b</p>\n</body>"},
      {"CRLF line ends", "<body>\r\n  <p>a</p>\r\n  <div wisp=\"x no-copy\">s</div>\r\n</body>",
       "<body>\r\n  <p>a</p>\r\n</body>"},
      {"shares its line", "<p>keep <span data-paid-only>paid</span> this</p>", "<p>keep  this</p>"},
      {"attribute name in any case", "<p>a<b DATA-Paid-Only=\"\">x</b></p>", "<p>a</p>"},
      {"paid forms word", "<p>a<i wisp=\"no-copy-unless:paid-forms\">x</i></p>", "<p>a</p>"},
      {"nested sections go once", "<div wisp=no-copy>a<div wisp=no-copy>b</div></div><p>c</p>", "<p>c</p>"},
      {"inside template contents", "<template><p>t</p><b wisp=no-copy>x</b></template>", "<template><p>t</p></template>"},
      {"void element", "<p>a<img wisp=no-copy src=x.png>b</p>", "<p>ab</p>"},
      {"similar word is not the mark", "<p wisp=\"no-copying\">a</p>", "<p wisp=\"no-copying\">a</p>"},
      {"byte-order mark kept", "\xEF\xBB\xBF<p>a</p>\n<p wisp=no-copy>b</p>", "\xEF\xBB\xBF<p>a</p>"},
  };
  for (const Case& c : cases) {
    auto got = StripCopyContent(c.page);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(StripCopyContent, SectionsThatCannotBeLocatedFail) {
  const std::string cases[] = {
      "<p>a<div wisp=\"no-copy\"/>b</p>",        // self-closing non-void element
      "<ul><li wisp=no-copy>a<li>b</ul>",    // end tag left out
  };
  for (const std::string& page : cases) {
    auto got = StripCopyContent(page);
    ASSERT_FALSE(got.has_value()) << page;
    EXPECT_EQ(got.error().message(), kCopyStripFailure);
  }
}

TEST(PageForFolderCopy, LeavesOutAPageThatCannotBeStripped) {
  std::vector<std::string> logged;
  auto log = [&](const base::Error& e) { logged.push_back(e.message()); };
  EXPECT_EQ(PageForFolderCopy("<p>a</p><p wisp=no-copy>b</p>", log), std::optional<std::string>("<p>a</p>"));
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(PageForFolderCopy("<p>a<div wisp=\"no-copy\"/>secret</p>", log), std::nullopt);
  EXPECT_EQ(logged, std::vector<std::string>{std::string(kCopyStripFailure)});
}

}  // namespace
}  // namespace fernwick::dataapi
