// Reads outside a site's folders by its pages, against the running program:
// the site's own documents decide whether such a read is refused at once,
// whatever page the request names (or none). The stand-in zenity records
// the questions and answers them.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {

class DocumentGate : public ServingTest {
 protected:
  void SetUp() override {
    zenity.Install(f);
    Put("Code/lib/x.json", "{\"x\":1}");
  }
  // Questions titled title so far.
  size_t Titled(const std::string& title) {
    auto all = zenity.Questions();
    return std::count_if(all.begin(), all.end(), [&](const std::vector<std::string>& argv) {
      return std::find(argv.begin(), argv.end(), "--title=" + title) != argv.end();
    });
  }
  // A page's fetch without a Referer (referrerPolicy "no-referrer").
  static std::string NoReferer() {
    return "Sec-Fetch-Dest: empty\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Site: same-origin\r\n";
  }
  StandInZenity zenity;
};

TEST_F(DocumentGate, AfterDontAllowAReadNamingNoPageIsRefusedWithoutAQuestion) {
  const std::string doc = Put("Code/site/page.html", "<!doctype html><script>fetch('../lib/x.json')</script>\n");
  Launch({doc});
  const SiteURL page = Opened();
  EXPECT_EQ(Get(page.host, "/Code/lib/x.json", Subresource("empty", "http://" + page.host + page.path)).status, 403);
  ASSERT_TRUE(zenity.WaitForQuestions(1));
  zenity.AnswerAll(1);
  ASSERT_TRUE(host->WaitForLine("Document deny-document: " + doc));
  // From now on every question would be allowed: none may be asked.
  zenity.AnswerAll(0);
  for (const std::string& extra : {NoReferer(), Subresource("empty", "http://" + page.host + "/Code/site/none.html"),
                                   Subresource("empty", "http://elsewhere.localhost/Code/site/page.html")}) {
    SCOPED_TRACE(extra);
    RawAnswer a = Get(page.host, "/Code/lib/x.json", extra);
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.header["x-fernwick-error"], "read-access-required");
  }
  EXPECT_EQ(zenity.Questions().size(), 1u);
  EXPECT_EQ(Count("broker: granted read access"), 0);
}

TEST_F(DocumentGate, NamingAnAllowedPageTheSiteDoesNotServeGainsNothing) {
  const std::string good = Put("Code/site/good.html", "<!doctype html><p>good</p>\n");
  const std::string doc = Put("Code/site/page.html", "<!doctype html><script>fetch('../lib/x.json')</script>\n");
  AllowDocument(good);
  Launch({doc, good});
  const SiteURL page = Opened(0);
  ASSERT_NE(page.host, Opened(1).host) << "each document is served by a site of its own";
  zenity.AnswerAll(1);
  // The allowed page named on the site of the stranger, and no page at all.
  for (const std::string& extra : {Subresource("empty", "http://" + page.host + Opened(1).path), NoReferer()}) {
    SCOPED_TRACE(extra);
    RawAnswer a = Get(page.host, "/Code/lib/x.json", extra);
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.header["x-fernwick-error"], "read-access-required");
  }
  // The site's one document is asked about, never the folder.
  ASSERT_TRUE(host->WaitForLine("Document deny-document: " + doc));
  EXPECT_EQ(Titled("Allow page.html?"), 1u);
  EXPECT_EQ(Titled("Allow good.html?"), 0u);
  EXPECT_EQ(Titled("Fernwick"), 0u);
  EXPECT_EQ(Count("broker: granted read access"), 0);
}

}  // namespace
}  // namespace fernwick::testing
