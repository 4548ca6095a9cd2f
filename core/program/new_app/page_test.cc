#include "core/program/new_app/page.h"

#include <gtest/gtest.h>

#include "lib/base/strings.h"

namespace fernwick::newapp {
namespace {

TEST(NewAppPage, TheFileIsCutFromTheFirstStartToTheLastEnd) {
  struct Case {
    std::string answer;
    std::string want;  // "" when refused
  } cases[] = {
      {"Here it is:\n<!DOCTYPE html><html><body>x</body></html>\nEnjoy!", "<!DOCTYPE html><html><body>x</body></html>\n"},
      {"```html\n<!doctype   HTML>\n<p>a</p></HTML >```", "<!doctype   HTML>\n<p>a</p></HTML >\n"},
      {"<html lang=en><p>one</p></html> and <html><p>two</p></html>!",
       "<html lang=en><p>one</p></html> and <html><p>two</p></html>\n"},
      {"<html\n><p>x</p></html\t>", "<html\n><p>x</p></html\t>\n"},
      {"no page here", ""},
      {"<htmlx><p></p></html>", ""},
      {"</html> comes first, then <!doctype html>", ""},
      {"<!doctype html><p>never closed", ""},
  };
  for (const Case& c : cases) {
    auto got = HTMLOf(c.answer);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.answer;
      EXPECT_EQ(got.error().message(), "the answer held no HTML file");
    } else {
      ASSERT_TRUE(got) << c.answer;
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(NewAppPage, AFileLargerThanTheLimitIsRefused) {
  const std::string open = "<html>", close = "</html>";
  std::string fits = open + std::string(kMaxFileBytes - open.size() - close.size(), 'a') + close;
  auto kept = HTMLOf("x" + fits + "y");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), kMaxFileBytes + 1);
  auto refused = HTMLOf(open + std::string(kMaxFileBytes, 'a') + close);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the HTML file is 524301 bytes, more than 524288");
}

TEST(NewAppPage, TitlesAndStems) {
  struct Case {
    std::string page, title, stem;
  } cases[] = {
      {"<html><head><title>Daily Water Log!</title>", "Daily Water Log!", "daily-water-log"},
      {"<title>\n  Tea &amp; Toast  </title>", "Tea & Toast", "tea-toast"},
      {"<title>Überblick 2026</title>", "Überblick 2026", "berblick-2026"},
      {"<title>日記</title>", "日記", "new-app"},
      {"<p>no title</p>", "", "new-app"},
      {"<title>--A--B--</title>", "--A--B--", "a-b"},
      {"<script>'<title>not this</title>'</script><title>Real</title>", "Real", "real"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TitleOf(c.page), c.title) << c.page;
    EXPECT_EQ(SlugOf(TitleOf(c.page)), c.stem) << c.page;
  }
  // A stem stops once it holds 40 characters, so at most 41.
  EXPECT_EQ(SlugOf(std::string(45, 'a')), std::string(40, 'a'));
  EXPECT_EQ(SlugOf(std::string(39, 'a') + " bcd"), std::string(39, 'a') + "-b");
  EXPECT_EQ(SlugOf(std::string(38, 'a') + " b c"), std::string(38, 'a') + "-b");
}

TEST(NewAppPage, TheSystemTextNamesTheSystem) {
  struct Case {
    std::string os, computer, app;
  } cases[] = {{"linux", "their Linux computer", "its own Linux app"},
               {"windows", "their Windows PC", "its own Windows app"},
               {"", "their Linux computer", "its own Linux app"}};
  for (const Case& c : cases) {
    const std::string text = SystemFor(c.os);
    EXPECT_TRUE(base::Contains(text, "Fernwick saves your answer as an HTML file on " + c.computer +
                                         " and offers to install it as " + c.app + "."))
        << c.os;
    EXPECT_FALSE(base::Contains(text, "{computer}") || base::Contains(text, "{app}")) << c.os;
    EXPECT_TRUE(base::Contains(text, std::string(kRuntimeScript)));
  }
}

}  // namespace
}  // namespace fernwick::newapp
