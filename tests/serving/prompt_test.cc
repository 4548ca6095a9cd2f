// Read-access questions against the running program. A page opened by the
// person may read only the folders the person allows: a file beside it is
// held until the person answers the program's dialog (shown with zenity on
// a private X display and answered here by pressing its buttons). Without a
// display the request is refused, the advice is logged, and the folder is
// asked for again next time.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {
using namespace std::chrono_literals;

constexpr std::string_view kReadAccessRefusal =
    "{\"type\":\"about:blank\",\"title\":\"Read access required\",\"status\":403,"
    "\"detail\":\"This page requested a file outside its permitted folder; access was not granted.\"}";
constexpr std::string_view kPromptNoDisplayAdvice = "Fernwick cannot ask you questions in a window here (";

void ExpectReadRefusal(RawAnswer a) {
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.body, kReadAccessRefusal);
  EXPECT_EQ(a.header["content-type"], "application/problem+json");
  EXPECT_EQ(a.header["cache-control"], "no-store");
  EXPECT_EQ(a.header["x-content-type-options"], "nosniff");
  EXPECT_EQ(a.header["x-fernwick-error"], "read-access-required");
}

class ReadPrompts : public ServingTest {
 protected:
  // Opens home/notes/page.html.
  void Open() {
    std::string doc = Put("notes/page.html", "<html><body><p>page</p></body></html>\n");
    AllowDocument(doc);
    Launch({doc});
    page = Opened();
    page_url = "http://" + page.host + page.path;
  }
  // A fetch by the page of a file of its site.
  RawAnswer Fetch(const std::string& target, const std::string& dest = "style") {
    return Get(page.host, target, Subresource(dest, page_url));
  }
  // Waits up to 10 s until n standard-error lines contain text.
  bool WaitCount(const std::string& text, int n) {
    for (int i = 0; i < 200; i++) {
      if (Count(text) >= n) return Count(text) == n;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  SiteURL page;
  std::string page_url;
};

TEST_F(ReadPrompts, WithoutADisplayTheFileIsRefusedTheAdviceLoggedAndTheFolderAskedAgain) {
  Put("notes/a.css", "p{}");
  Open();
  const std::string asked = "broker: confirm error for " + f.home + "/notes: ";
  EXPECT_EQ(Count(std::string(kPromptNoDisplayAdvice)), 1);  // at start-up

  ExpectReadRefusal(Fetch("/notes/a.css"));
  EXPECT_TRUE(WaitCount(asked, 1));
  EXPECT_TRUE(WaitCount(std::string(kPromptNoDisplayAdvice), 2));

  // Not the person's refusal: the next request asks again and is refused
  // the same way.
  ExpectReadRefusal(Fetch("/notes/a.css"));
  EXPECT_TRUE(WaitCount(asked, 2));
  EXPECT_TRUE(WaitCount(std::string(kPromptNoDisplayAdvice), 3));
  EXPECT_EQ(Count("broker: granted read access"), 0);
}

// Questions shown by the stand-in zenity, answered by the test.
class StandInDialogs : public ReadPrompts {
 protected:
  void SetUp() override {
    zenity.Install(f);
    Open();
  }
  void AnswerAll(int code) { zenity.AnswerAll(code); }
  std::vector<std::vector<std::string>> Questions() { return zenity.Questions(); }
  bool WaitForQuestions(size_t n) { return zenity.WaitForQuestions(n); }
  StandInZenity zenity;
};

TEST_F(StandInDialogs, TheQuestionNamesTheSiteAndTheFolderAndOffersDenyAllowAndTrust) {
  Put("notes/a.css", "p{}");
  AnswerAll(0);
  RawAnswer a = Fetch("/notes/a.css");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "p{}");
  ASSERT_EQ(Questions().size(), 1u);
  const std::vector<std::string> argv = Questions()[0];
  auto has = [&](const std::string& arg) { return std::find(argv.begin(), argv.end(), arg) != argv.end(); };
  // The site of one document is named after the document's folder; a
  // folder outside the person's main folders may also be trusted.
  EXPECT_TRUE(has("--text=notes is trying to read files in:\n\n" + f.home +
                  "/notes\n\nAllow once gives it read access to that folder while this page can save.\n\nTrust "
                  "this folder is permanent: every Fernwick file in it opens editable with no prompts, including "
                  "files added later, and any file in it can change any other."));
  EXPECT_TRUE(has("--title=Fernwick"));
  EXPECT_TRUE(has("--ok-label=Allow once"));
  EXPECT_TRUE(has("--extra-button=Trust this folder"));
  EXPECT_TRUE(has("--cancel-label=Deny"));
  EXPECT_TRUE(has("--default-cancel"));
  EXPECT_TRUE(WaitCount("broker: granted read access to " + f.home + "/notes", 1));
}

TEST_F(StandInDialogs, At64WaitingRequestsTheNextIsRefusedAtOnce) {
  Put("first/a.css", "a{}");
  for (int i = 0; i < 65; i++) Put("second/" + std::to_string(i) + ".css", std::to_string(i));

  // A question on screen holds the first request; requests arriving
  // meanwhile wait for the next one, at most 64 of them.
  RawAnswer first;
  std::thread t([&] { first = Fetch("/first/a.css"); });
  ASSERT_TRUE(WaitForQuestions(1));
  std::vector<RawAnswer> answers(65);
  std::vector<std::thread> waiting;
  for (int i = 0; i < 65; i++) {
    waiting.emplace_back([&, i] { answers[i] = Fetch("/second/" + std::to_string(i) + ".css"); });
  }
  EXPECT_TRUE(host->WaitForLine("broker: park cap reached, denying " + f.home + "/second/"));
  AnswerAll(0);
  t.join();
  for (auto& w : waiting) w.join();
  EXPECT_EQ(first.status, 200);
  int served = 0, refused = 0;
  for (int i = 0; i < 65; i++) {
    if (answers[i].status == 200) {
      served++;
      EXPECT_EQ(answers[i].body, std::to_string(i));
    } else {
      refused++;
      ExpectReadRefusal(answers[i]);
    }
  }
  EXPECT_EQ(served, 64);
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(WaitCount("broker: park cap reached", 1));
  // One question for each folder.
  EXPECT_EQ(Questions().size(), 2u);
}

TEST_F(StandInDialogs, StoppingTheProgramDoesNotWaitForTheAnswer) {
  Put("first/a.css", "a{}");
  RawAnswer first;
  std::thread t([&] { first = Fetch("/first/a.css"); });
  ASSERT_TRUE(WaitForQuestions(1));
  // The question stays unanswered: the program ends all the same, and the
  // waiting request is refused.
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  t.join();
  ExpectReadRefusal(first);
  host.reset();
  AnswerAll(1);  // lets the stand-in end
}

// The same, with a display on which the questions are shown and answered.
class ReadDialogs : public ReadPrompts {
 protected:
  void SetUp() override {
    std::string why;
    display = PrivateDisplay::Start(&why);
    if (!display) GTEST_SKIP() << "no private display: " << why;
    f.extra_env["DISPLAY"] = display->name();
    Open();
    ASSERT_EQ(Count(std::string(kPromptNoDisplayAdvice)), 0);
  }
  void TearDown() override {
    ReadPrompts::TearDown();
    host.reset();
    display.reset();
  }
  // Fetches target on a thread of its own (the answer waits for the person).
  // A request held by a question: it waits as long as the dialog may stay
  // up (120 s), since on a loaded machine a first dialog can take longer to
  // show than an ordinary answer takes to come; giving up early would
  // withdraw the question.
  std::thread FetchLater(const std::string& target, RawAnswer* into) {
    return std::thread([this, target, into] {
      *into = Request(port, page.host, target, "GET", Subresource("style", page_url), 130000);
    });
  }
  std::unique_ptr<PrivateDisplay> display;
};

TEST_F(ReadDialogs, DenyRefusesTheFolderForTheSiteLifeWithoutAskingAgain) {
  Put("notes/a.css", "a{}");
  Put("notes/b.css", "b{}");
  Put("notes/sub/c.css", "c{}");
  Put("other/d.css", "d{}");

  RawAnswer a;
  std::thread t = FetchLater("/notes/a.css", &a);
  EXPECT_TRUE(display->Answer(kDialogTitle, kPressDeny));
  t.join();
  ExpectReadRefusal(a);

  // The folder and everything below it are refused at once: a question
  // would hold these requests until the reader gives up.
  ExpectReadRefusal(Fetch("/notes/b.css"));
  ExpectReadRefusal(Fetch("/notes/sub/c.css"));
  EXPECT_TRUE(display->Windows(kDialogTitle).empty());

  // Another folder is still asked for; allowing it leaves the refusal.
  RawAnswer d;
  t = FetchLater("/other/d.css", &d);
  EXPECT_TRUE(display->Answer(kDialogTitle, kPressAllow));
  t.join();
  EXPECT_EQ(d.status, 200);
  EXPECT_EQ(d.body, "d{}");
  ExpectReadRefusal(Fetch("/notes/a.css"));
  EXPECT_TRUE(WaitCount("broker: granted read access to " + f.home + "/other", 1));
  EXPECT_EQ(Count("broker: granted read access to " + f.home + "/notes"), 0);
}

TEST_F(ReadDialogs, AllowOnceServesEveryRequestOfTheBatchFromOneQuestion) {
  Put("notes/a.css", "a{}");
  Put("notes/b.png", "png bytes");
  Put("notes/c.js", "c();");
  const std::string app = "<!doctype html><html><body><p>linked app</p></body></html>\n";
  Put("notes/linked.fernwick", app);

  // Two files of one folder asked for together: one question answers both.
  RawAnswer a, b;
  std::thread ta = FetchLater("/notes/a.css", &a);
  std::thread tb = FetchLater("/notes/b.png", &b);
  EXPECT_TRUE(display->Answer(kDialogTitle, kPressAllow));
  ta.join();
  tb.join();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "a{}");
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(b.body, "png bytes");
  EXPECT_FALSE(b.header["etag"].empty());
  EXPECT_TRUE(WaitCount("broker: granted read access to " + f.home + "/notes", 1));

  // The folder may be read now without a question.
  RawAnswer c = Fetch("/notes/c.js", "script");
  EXPECT_EQ(c.status, 200);
  EXPECT_EQ(c.body, "c();");
  EXPECT_TRUE(display->Windows(kDialogTitle).empty());

  // An app document of the folder followed from a link: served as a file
  // of the folder, read-only, with the banner that offers to trust the
  // folder and without a save token.
  RawAnswer linked = Get(page.host, "/notes/linked.fernwick",
                         "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Site: same-origin\r\n"
                         "Sec-Fetch-User: ?1\r\nReferer: " + page_url + "\r\n");
  EXPECT_EQ(linked.status, 200);
  EXPECT_TRUE(linked.body.find("Trust this folder") != std::string::npos) << linked.body;
  EXPECT_EQ(StartTagAttr(linked.body, "savetoken"), "");
  EXPECT_EQ(linked.header["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(linked.header["cache-control"], "no-store");  // its nonce is spent once
}

TEST_F(ReadDialogs, FilesOfTwoFoldersAreAskedForOneAfterTheOther) {
  Put("one/x.css", "x{}");
  Put("two/y.css", "y{}");
  RawAnswer x, y;
  std::thread tx = FetchLater("/one/x.css", &x);
  std::thread ty = FetchLater("/two/y.css", &y);
  EXPECT_TRUE(display->Answer(kDialogTitle, kPressAllow));
  EXPECT_TRUE(display->Answer(kDialogTitle, kPressAllow));
  tx.join();
  ty.join();
  EXPECT_EQ(x.status, 200);
  EXPECT_EQ(x.body, "x{}");
  EXPECT_EQ(y.status, 200);
  EXPECT_EQ(y.body, "y{}");
  EXPECT_TRUE(WaitCount("broker: granted read access to " + f.home + "/one", 1));
  EXPECT_TRUE(WaitCount("broker: granted read access to " + f.home + "/two", 1));
}

}  // namespace
}  // namespace fernwick::testing
