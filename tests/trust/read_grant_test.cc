// A folder read grant holds only while the code of the page it was given
// for is allowed, against the running program: once the page's code changed
// the granted folder is refused, live as after a restart.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {

class ReadGrant : public ServingTest {};

TEST_F(ReadGrant, EndsWhenThePageCodeChangesAndStaysEndedAfterARestart) {
  StandInZenity zenity;
  zenity.Install(f);
  const std::string doc = Put("notes/page.html", "<html><body><script>fetch('../lib/x.json')</script></body></html>\n");
  Put("lib/x.json", "{\"x\":1}");
  AllowDocument(doc);
  Launch({doc});
  const SiteURL page = Opened();
  const std::string token = TokenOf(page);
  ASSERT_FALSE(token.empty());
  const std::string from_page = Subresource("empty", "http://" + page.host + page.path);

  // The person allows the folder read.
  zenity.AnswerAll(0);
  RawAnswer first = Get(page.host, "/lib/x.json", from_page);
  EXPECT_EQ(first.status, 200);
  ASSERT_TRUE(host->WaitForLine("broker: granted read access to " + f.home + "/lib"));
  ASSERT_EQ(Get(page.host, "/lib/x.json", from_page).status, 200);

  // New code the person never allowed: the grant has ended, and only the
  // document question is asked (and refused).
  zenity.AnswerAll(1);
  Put("notes/page.html",
      "<html><body><script>fetch('../lib/x.json')</script><button onclick='send()'>x</button></body></html>\n");
  for (int i = 0; i < 2; i++) {
    RawAnswer after = Get(page.host, "/lib/x.json", from_page);
    EXPECT_EQ(after.status, 403);
    EXPECT_EQ(after.header["x-fernwick-error"], "read-access-required");
  }
  ASSERT_TRUE(host->WaitForLine("Document deny-document: " + doc));
  const size_t asked = zenity.Questions().size();

  // After a restart the kept state says the same.
  ASSERT_EQ(host->Stop(SIGTERM), 0);
  host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  EXPECT_EQ(Get(page.host, page.path, "Sec-Fetch-Dest: document\r\n").status, 200);
  RawAnswer later = Get(page.host, "/lib/x.json", from_page);
  EXPECT_EQ(later.status, 403);
  EXPECT_EQ(later.header["x-fernwick-error"], "read-access-required");
  EXPECT_EQ(zenity.Questions().size(), asked) << "a denied document is refused without a question";
}

}  // namespace
}  // namespace fernwick::testing
