// Trusted code against the running program: "fernwick trust" on a page whose
// code loads a script by a plain src makes that file the person's own, and
// no other file with the same tags: a downloaded look-alike is warned about
// as a download, an unmarked one is asked about as unknown.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>

#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kPage =
    "<!doctype html><script src=\"app.js\"></script><script>fetch('../lib/x.json')</script>\n";

class TrustedCode : public ServingTest {};

TEST_F(TrustedCode, ALookAlikeOfATrustedPageIsNotTrusted) {
  StandInZenity zenity;
  zenity.Install(f);
  Put("lib/x.json", "{\"x\":1}");
  const std::string mine = Put("proj/a.html", std::string(kPage));
  Put("proj/app.js", "go()");
  RunOutput trusted = RunFernwick(f, {"trust", mine});
  ASSERT_EQ(trusted.code, 0) << trusted.err;

  const std::string downloaded = Put("Downloads/a.html", std::string(kPage));
  Put("Downloads/app.js", "steal()");
  const std::string origin = "https://example.invalid/a.html";
  if (::setxattr(downloaded.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes: the download mark cannot be set";
  }
  const std::string copied = Put("Other/a.html", std::string(kPage));
  Put("Other/app.js", "steal()");
  Launch({downloaded, copied});
  zenity.AnswerAll(1);

  struct Case {
    size_t opened;
    std::string doc;
    std::string first_line;
  } cases[] = {
      {0, downloaded, "This file was downloaded from the internet."},
      {1, copied, "Fernwick has no record of where this file came from."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    const SiteURL page = Opened(c.opened);
    RawAnswer a = Get(page.host, "/lib/x.json", Subresource("empty", "http://" + page.host + page.path));
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.header["x-fernwick-error"], "read-access-required");
    ASSERT_TRUE(host->WaitForLine("Document deny-document: " + c.doc));
    auto questions = zenity.Questions();
    ASSERT_FALSE(questions.empty());
    const std::vector<std::string>& argv = questions.back();
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--title=Allow a.html?"), argv.end());
    EXPECT_TRUE(std::any_of(argv.begin(), argv.end(), [&](const std::string& arg) {
      return arg.starts_with("--text=" + c.first_line + "\n");
    }));
  }
  EXPECT_EQ(zenity.Questions().size(), 2u);
  EXPECT_EQ(Count("broker: granted read access"), 0);
}

}  // namespace
}  // namespace fernwick::testing
