// Questions about unknown documents against the running program: a page
// whose document is neither trusted nor allowed and reads outside its
// site's folders is refused at once while the person is asked, once, whether
// to allow the document (the stand-in zenity records the dialog and the
// test presses its buttons).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {

class DocumentQuestion : public ServingTest {
 protected:
  void SetUp() override {
    zenity.Install(f);
    Put("Code/lib/x.json", "{\"x\":1}");
    Put("Code/other/y.json", "{\"y\":2}");
    doc = Put("Code/site/page.html", "<!doctype html><p>page</p><script>fetch('../lib/x.json')</script>\n");
    Launch({doc});
    page = Opened();
    page_url = "http://" + page.host + page.path;
  }
  RawAnswer Fetch(const std::string& target) { return Get(page.host, target, Subresource("empty", page_url)); }
  // The questions titled "Allow page.html?".
  size_t DocumentQuestions() {
    auto all = zenity.Questions();
    return std::count_if(all.begin(), all.end(), [](const std::vector<std::string>& argv) {
      return std::find(argv.begin(), argv.end(), "--title=Allow page.html?") != argv.end();
    });
  }
  StandInZenity zenity;
  std::string doc;
  SiteURL page;
  std::string page_url;
};

TEST_F(DocumentQuestion, AnUnknownPageIsRefusedWhileThePersonIsAskedOnce) {
  RawAnswer first = Fetch("/Code/lib/x.json");
  EXPECT_EQ(first.status, 403);
  EXPECT_EQ(first.header["x-fernwick-error"], "read-access-required");
  // The page's question, whatever else the core asked first.
  std::vector<std::string> argv;
  for (size_t n = 1; n <= 4 && argv.empty() && zenity.WaitForQuestions(n); ++n)
    for (const std::vector<std::string>& q : zenity.Questions())
      if (std::find(q.begin(), q.end(), "--title=Allow page.html?") != q.end()) argv = q;
  ASSERT_FALSE(argv.empty()) << [&] {
    std::string asked;
    for (const std::vector<std::string>& q : zenity.Questions())
      for (const std::string& a : q) asked += a + " ";
    return asked;
  }();
  auto has = [&](const std::string& arg) { return std::find(argv.begin(), argv.end(), arg) != argv.end(); };
  EXPECT_TRUE(has("--title=Allow page.html?"));
  EXPECT_TRUE(has("--text=Fernwick has no record of where this file came from.\n"
                  "If you allow it, this page can:\n"
                  "\u2022 Read and change every file in ~/Code/site\n"
                  "\u2022 Send what it reads to any website\n"
                  "\n"
                  "Fernwick remembers your choice until this file's code changes."));
  EXPECT_TRUE(has("--ok-label=Allow for this HTML file"));
  EXPECT_TRUE(has("--cancel-label=Don't allow"));
  EXPECT_FALSE(std::any_of(argv.begin(), argv.end(), [](const std::string& a) { return a.starts_with("--extra-button"); }));

  // A second read while the question is open asks nothing more.
  EXPECT_EQ(Fetch("/Code/lib/x.json").status, 403);
  EXPECT_EQ(zenity.Questions().size(), 1u);

  // "Allow for this HTML file": the next read reaches the folder question.
  zenity.AnswerAll(0);
  ASSERT_TRUE(host->WaitForLine("Document allow-document: " + doc));
  RawAnswer read = Fetch("/Code/lib/x.json");
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body, "{\"x\":1}");
  EXPECT_EQ(DocumentQuestions(), 1u);
  EXPECT_TRUE(host->WaitForLine("broker: granted read access to " + f.home + "/Code/lib"));
  zenity.StopAnswering();

  // A changed script is asked about again; "Don't allow" is kept.
  Put("Code/site/page.html", "<!doctype html><p>page</p><script>fetch('../other/y.json')</script>\n");
  EXPECT_EQ(Fetch("/Code/other/y.json").status, 403);
  ASSERT_TRUE(zenity.WaitForQuestions(3));
  EXPECT_EQ(DocumentQuestions(), 2u);
  zenity.AnswerAll(1);
  ASSERT_TRUE(host->WaitForLine("Document deny-document: " + doc));
  RawAnswer refused = Fetch("/Code/other/y.json");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.header["x-fernwick-error"], "read-access-required");
  EXPECT_EQ(zenity.Questions().size(), 3u);
}

// The same question shown by zenity on a private display and answered by
// pressing its buttons.
TEST(DocumentDialog, TheQuestionIsShownAndItsAllowButtonAllows) {
  std::string why;
  auto display = PrivateDisplay::Start(&why);
  if (!display) GTEST_SKIP() << "no private display: " << why;
  class Run : public ServingTest {
   public:
    void TestBody() override {}
    void Go(PrivateDisplay& display) {
      f.extra_env["DISPLAY"] = display.name();
      Put("Code/lib/x.json", "{\"x\":1}");
      const std::string doc = Put("Code/site/page.html", "<!doctype html><script>fetch('../lib/x.json')</script>\n");
      Launch({doc});
      const SiteURL page = Opened();
      const std::string extra = Subresource("empty", "http://" + page.host + page.path);
      EXPECT_EQ(Get(page.host, "/Code/lib/x.json", extra).status, 403);
      // The window search reads a pattern: "." stands for the "?".
      EXPECT_TRUE(display.Answer("Allow page.html.", kPressAllow));
      ASSERT_TRUE(host->WaitForLine("Document allow-document: " + doc));
      // Now the folder question; allowing it serves the file.
      RawAnswer read;
      std::thread t([&] { read = Get(page.host, "/Code/lib/x.json", extra); });
      EXPECT_TRUE(display.Answer(kDialogTitle, kPressAllow));
      t.join();
      EXPECT_EQ(read.status, 200);
      EXPECT_EQ(read.body, "{\"x\":1}");
      TearDown();
    }
  } run;
  run.Go(*display);
}

}  // namespace
}  // namespace fernwick::testing
