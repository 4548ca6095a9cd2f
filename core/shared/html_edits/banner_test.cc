#include "core/shared/html_edits/banner.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/shared/html_edits/page_id.h"

namespace fernwick::htmlutil {
namespace {

TEST(Banner, InjectPlacesTheBanner) {
  const std::string b = WrapBanner("<div>read only</div>");
  EXPECT_EQ(b, "<!--fernwick-banner--><div>read only</div><!--/fernwick-banner-->");
  struct Case {
    std::string doc;
    std::string want;
  } cases[] = {
      {"<html><body>x</body></html>", "<html><body>x" + b + "</body></html>"},
      {"<html>x</HTML >", "<html>x" + b + "</HTML >"},
      {"<html><body>x</body>", "<html><body>x</body>" + b},
      {"<html>x", "<html>x" + b},
      {"<html></html><body></body>", "<html>" + b + "</html><body></body>"},
      {"<html><body><script>\"</body></html>\"</script></body></html>",
       "<html><body><script>\"</body></html>\"</script>" + b + "</body></html>"},
      {"<html><body><!-- </body> --></body>\r\n</html>\r\n",
       "<html><body><!-- </body> -->" + b + "</body>\r\n</html>\r\n"},
      {"<p>no tag</p></body></html>", "<p>no tag</p></body></html>"},
      // The first </body> before </html> counts, in any case and spacing.
      {"<html><body>a</body>b</body></html>", "<html><body>a" + b + "</body>b</body></html>"},
      {"<html><body>x</BODY \n></html>", "<html><body>x" + b + "</BODY \n></html>"},
      // Pages without </html>: the end, even after a </body>.
      {"<html><body>x</body>y</htm", "<html><body>x</body>y</htm" + b},
      {"<html><body>x</body", "<html><body>x</body" + b},
      {"<html><body>x</body><!-- </html> -->", "<html><body>x</body><!-- </html> -->" + b},
  };
  for (const Case& c : cases) EXPECT_EQ(InjectBanner(c.doc, b), c.want) << c.doc;
}

// A large page whose string has room takes the banner where it stands,
// with or without its closing tags; one without room gets it all the same.
TEST(Banner, InjectKeepsAPageWithRoomInPlace) {
  const std::string b = WrapBanner("<div>card</div>");
  const std::string filler(1 << 20, 'x');
  struct Case {
    std::string doc, want;
  } cases[] = {
      {"<html><body>" + filler, "<html><body>" + filler + b},
      {"<html><body>" + filler + "</body></html>\n", "<html><body>" + filler + b + "</body></html>\n"},
      {"<html>" + filler + "</html>", "<html>" + filler + b + "</html>"},
  };
  for (const Case& c : cases) {
    std::string roomy;
    roomy.reserve(c.doc.size() + 4096);
    roomy = c.doc;
    const char* before = roomy.data();
    std::string got = InjectBanner(std::move(roomy), b);
    EXPECT_EQ(got, c.want) << c.doc.substr(c.doc.size() - 20);
    EXPECT_EQ(got.data(), before) << c.doc.substr(c.doc.size() - 20);
    std::string tight = c.doc;
    tight.shrink_to_fit();
    EXPECT_EQ(InjectBanner(std::move(tight), b), c.want);
  }
}

TEST(Banner, StripRemovesMarkedBlocksAndTheBootTag) {
  const std::string boot(kOfflineBootTag);
  struct Case {
    std::string doc;
    std::string want;
  } cases[] = {
      {"a" + WrapBanner("1") + "b" + WrapBanner("2") + "c", "abc"},
      {"a<!--fernwick-banner-->lone", "a<!--fernwick-banner-->lone"},
      {"a<!--/fernwick-banner-->b<!--fernwick-banner-->c", "a<!--/fernwick-banner-->b<!--fernwick-banner-->c"},
      {"<head>" + boot + "</head>" + WrapBanner("x"), "<head></head>"},
      {"no banner", "no banner"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripBanner(c.doc), c.want) << c.doc;
  // Only exact copies of the boot tag go.
  std::string upper = R"(<SCRIPT src="/_/offline/boot.js"></SCRIPT>)";
  EXPECT_EQ(StripOfflineBoot(boot + "a" + upper + boot), "a" + upper);
}

// Stripping in one pass gives what removing the first complete block and
// starting again from the top gives, also where a removal joins the bytes
// around it into a new start marker.
TEST(Banner, StripAgreesWithRemovingOneBlockAtATime) {
  auto one_at_a_time = [](std::string doc) {
    doc = StripOfflineBoot(std::move(doc));
    for (;;) {
      size_t start = doc.find(kBannerStart);
      if (start == std::string::npos) return doc;
      size_t end = doc.find(kBannerEnd, start + kBannerStart.size());
      if (end == std::string::npos) return doc;
      doc.erase(start, end + kBannerEnd.size() - start);
    }
  };
  const std::string pieces[] = {std::string(kBannerStart), std::string(kBannerEnd), "<!--fernwick-", "banner-->",
                                "<!", "--fernwick-banner-->", "<!--fernwick-banne", "r-->", "x", "<!--/",
                                std::string(kOfflineBootTag), "<script src=\"/_/offline/", "boot.js\"></script>"};
  uint64_t state = 7;
  for (int round = 0; round < 20000; round++) {
    std::string doc;
    for (int i = 0, n = round % 12; i < n; i++) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      doc += pieces[(state >> 33) % std::size(pieces)];
    }
    ASSERT_EQ(StripBanner(doc), one_at_a_time(doc)) << doc;
  }
  const std::string joined = "a<!--fernwick-" + WrapBanner("1") + "banner-->b" + std::string(kBannerEnd) + "c";
  EXPECT_EQ(StripBanner(joined), "ac");
}

TEST(Banner, StripUndoesInjectOnLfAndCrlfPages) {
  for (const char* page : {"<!doctype html>\n<html>\n<head></head>\n<body>\n<p>x</p>\n</body>\n</html>\n",
                           "<!doctype html>\r\n<html>\r\n<HEAD lang=en>\r\n</HEAD>\r\n<body>\r\n</body>\r\n</html>\r\n",
                           "<html>no end tags"}) {
    std::string doc = InjectBanner(page, WrapBanner("<b>guard</b>"));
    doc = InsertAtHeadStart(doc, kOfflineBootTag);
    EXPECT_NE(doc, page);
    EXPECT_EQ(StripBanner(doc), page);
  }
}

TEST(Banner, InsertAtHeadStart) {
  struct Case {
    std::string doc;
    std::string want;
  } cases[] = {
      {"<html>\n\n<!-- c -->\n<head data-x=\"a>b\">\n<title>", "<html>\n\n<!-- c -->\n<head data-x=\"a>b\">@\n<title>"},
      {"<html>\r\n<HEAD>", "<html>\r\n<HEAD>@"},
      {"<html><head/>", "<html><head/>@"},
      {"<html><body><head>", "<html>@<body><head>"},
      {"<html><header>", "<html>@<header>"},
      {"<html><!-- open <head>", "<html>@<!-- open <head>"},
      {"<html><head lang=\"x>", "<html>@<head lang=\"x>"},
      {"<html>", "<html>@"},
      {"<head>no html</head>", "<head>no html</head>"},
  };
  for (const Case& c : cases) EXPECT_EQ(InsertAtHeadStart(c.doc, "@"), c.want) << c.doc;
}

TEST(PageId, GeneratesLowerCaseVersion4Uuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; i++) {
    base::Result<std::string> id = GenerateFernwickID();
    ASSERT_TRUE(id.has_value());
    const std::string& s = *id;
    ASSERT_EQ(s.size(), 36u) << s;
    for (size_t j = 0; j < s.size(); j++) {
      if (j == 8 || j == 13 || j == 18 || j == 23) {
        EXPECT_EQ(s[j], '-') << s;
      } else {
        EXPECT_TRUE((s[j] >= '0' && s[j] <= '9') || (s[j] >= 'a' && s[j] <= 'f')) << s;
      }
    }
    EXPECT_EQ(s[14], '4') << s;
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace fernwick::htmlutil
