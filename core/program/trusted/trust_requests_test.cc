// Trust asked for by pages and read questions, the trust confirmations and
// the refused-trust notifications, in process with the dialogs scripted.
#include "core/program/trusted/trust_requests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "core/trust/questions/registry.h"
#include "core/program/trusted/trust_test_fixture.h"
#include "core/system/platform/desktop_tools.h"

namespace fernwick::flows {
namespace {

class TrustRequests : public testing::TrustApp {
 protected:
  // Scripts the trust confirmation: each question is recorded and answered
  // by answer.
  void Script(std::function<base::Result<bool>()> answer) {
    rt.confirm_trust = [this, answer](const std::string& title, const std::string& message,
                                      const std::string& button) -> base::Result<bool> {
      {
        std::lock_guard lk(mu);
        asked.push_back({title, message, button});
      }
      return answer();
    };
  }
  std::string Doc(const std::string& rel) { return home + "/" + rel; }
  struct Asked {
    std::string title, message, button;
  };
  std::vector<Asked> asked;
};

TEST_F(TrustRequests, TheQuestionBeginsWithTheDocumentOrWithTheLinkParagraph) {
  const std::string doc = Doc("Code/site/index.html"), folder = home + "/Code/site";
  const std::string rest =
      " wants to trust its folder:\n\n" + folder +
      "\n\nEvery Fernwick file in that folder becomes editable without asking, including files added later, and any "
      "file in it will be able to change any other. Only allow this for a folder you control completely.";
  EXPECT_EQ(TrustRequestMessage(doc, folder, true), doc + rest);
  EXPECT_EQ(TrustRequestMessage(doc, folder, false),
            "You reached this file from a link rather than opening it yourself.\n\n" + doc + rest);

  // Asked with the native trust dialog's title and button; "Deny" trusts
  // nothing and is the person's answer.
  Script([] { return false; });
  for (bool opened : {true, false}) {
    server::TrustAnswer got = TrustFromPage(a, base::Background(), doc, opened);
    EXPECT_FALSE(got.approved);
    EXPECT_FALSE(got.unasked);
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "Fernwick");
  EXPECT_EQ(asked[0].button, "Trust folder");
  EXPECT_EQ(asked[0].message, TrustRequestMessage(doc, folder, true));
  EXPECT_EQ(asked[1].message, TrustRequestMessage(doc, folder, false));
  EXPECT_TRUE(rt.cfg->TrustedFolderList().empty());
}

TEST_F(TrustRequests, AQuestionThatCannotBeShownIsUnaskedAndLogsTheAdvice) {
  Script([]() -> base::Result<bool> {
    return base::Fail(base::Error("platform: no dialog available: there is no graphical display", platform::kNoDesktop));
  });
  const std::string doc = Doc("Code/site/index.html");
  for (int round = 1; round <= 2; round++) {
    server::TrustAnswer got = TrustFromPage(a, base::Background(), doc, true);
    EXPECT_FALSE(got.approved);
    EXPECT_TRUE(got.unasked);
    EXPECT_EQ(LoggedCount("Trust dialog error for " + home + "/Code/site: platform: no dialog available"), round);
    EXPECT_EQ(LoggedCount("Fernwick cannot ask you questions in a window here (there is no graphical display). "
                          "Install zenity and run Fernwick in a desktop session to answer them."),
              round);
  }
  // Another failure is unasked too, without advice.
  Script([]() -> base::Result<bool> { return base::Fail("platform: confirm: zenity exit status 9"); });
  EXPECT_TRUE(TrustFromPage(a, base::Background(), doc, true).unasked);
  EXPECT_EQ(LoggedCount("Fernwick cannot ask you questions"), 2);
}

// While an update is being judged nobody is asked: a folder trusted then
// could be dropped with the held settings. Once the verdict is in, the
// page's next request asks.
TEST_F(TrustRequests, NotAskedWhileAnUpdateIsJudged) {
  Script([] { return true; });
  const std::string doc = Doc("Code/site/index.html");
  a.update_hold = true;
  server::TrustAnswer held = TrustFromPage(a, base::Background(), doc, true);
  EXPECT_FALSE(held.approved);
  EXPECT_TRUE(held.unasked);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(rt.cfg->TrustedFolderList().empty());
  a.update_hold = false;
  EXPECT_FALSE(TrustFromPage(a, base::Background(), doc, true).unasked);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(rt.cfg->TrustedFolderList().size(), 1u);
}

TEST_F(TrustRequests, APageCannotAskForAMainPersonalFolder) {
  Script([] { return true; });
  struct Case {
    std::string doc, folder;
  } cases[] = {
      {Doc("Documents/page.html"), home + "/Documents"},
      {Doc("Downloads/x.fernwick"), home + "/Downloads"},
      {Doc("index.html"), home},  // holds them all
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    server::TrustAnswer got = TrustFromPage(a, base::Background(), c.doc, true);
    EXPECT_FALSE(got.approved);
    EXPECT_FALSE(got.unasked);
    if (c.folder == home) continue;  // the home folder itself cannot be made canonical
    EXPECT_EQ(LoggedCount("Trust request refused for protected folder " + c.folder), 1);
    auto shown = WaitNotices(++n);
    ASSERT_EQ(shown.size(), n);
    EXPECT_EQ(shown.back(), "Fernwick: " + c.folder +
                                " was not trusted.\n\nA page requested it, and it is one of your main personal "
                                "folders. You can add a trusted folder yourself from the Fernwick menu.");
  }
  EXPECT_EQ(LoggedCount("Trust request for " + home + " refused: "), 1);
  EXPECT_TRUE(asked.empty());
}

TEST_F(TrustRequests, UnderTheDesktopAppTheQuestionWaitsInNeedsYou) {
  a.shell = true;
  std::vector<confirm::Pending> listed;
  a.questions = std::make_unique<confirm::Registry>(nullptr);
  confirm::Registry& registry = *a.questions;
  const std::string doc = Doc("Documents/notes/page.html");
  // Documents/notes lies inside a main folder but does not hold one: a page
  // may ask for it, and the question carries no main-folder detail.
  auto answer = std::async(std::launch::async, [&] { return TrustFromPage(a, base::Background(), doc, false); });
  for (int i = 0; i < 1000 && registry.Pending().empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  listed = registry.Pending();
  ASSERT_EQ(listed.size(), 1u);
  const confirm::Ask& q = listed[0].ask;
  EXPECT_EQ(q.kind, "folderReadAgain");
  EXPECT_EQ(q.document, doc);
  EXPECT_EQ(q.folder, "notes");
  EXPECT_EQ(q.path, home + "/Documents/notes");
  EXPECT_EQ(q.detail, "");
  EXPECT_EQ(q.answers, (std::vector<std::string>{"deny", "trust-folder"}));
  ASSERT_TRUE(registry.Answer(listed[0].id, listed[0].revision, "deny", "", ""));
  server::TrustAnswer got = answer.get();
  EXPECT_FALSE(got.approved);
  EXPECT_FALSE(got.unasked);
  // No native dialog is shown beside the desktop app: both confirmations
  // answer no.
  EXPECT_FALSE(*ConfirmTrustRequest(a, "Fernwick", "m", "Trust folder"));
  EXPECT_FALSE(*ConfirmTrayChange(a, "Fernwick", "m", "Trust folder"));
  EXPECT_EQ(LoggedCount("No confirm dialog when the desktop app runs this host; the answer is no"), 1);
  EXPECT_EQ(LoggedCount("No confirm-change dialog when the desktop app runs this host; the answer is no"), 1);
}

TEST_F(TrustRequests, AReadQuestionOffersTrustOnlyOutsideThePersonalFolders) {
  server::Hooks h;
  FillTrustHooks(a, base::Background(), h);
  ASSERT_TRUE(h.TrustFolder && h.TrustRequest && h.MayTrustFolder && h.MainFolder);
  struct Case {
    std::string folder;
    bool may_trust, main;
  } cases[] = {
      {home + "/Code/lib", true, false},   {home + "/Code", true, false},
      {home + "/Documents/notes", false, false}, {home + "/Documents", false, true},
      {home + "/Desktop", false, true},    {home, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(h.MayTrustFolder(c.folder), c.may_trust);
    EXPECT_EQ(h.MainFolder(c.folder), c.main);
  }
  // A steered folder is refused from the read question, and the person is told.
  auto st = h.TrustFolder(home + "/Documents/notes");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), home + "/Documents/notes cannot be trusted from a permission prompt");
  auto shown = WaitNotices(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Fernwick: " + home +
                          "/Documents/notes was not added to your trusted folders.\n\nA page picked this folder, and "
                          "it is one of your main personal folders.\n\nIt stays readable as long as this page can "
                          "save. You can add it yourself from the Fernwick menu.");
  EXPECT_TRUE(rt.cfg->TrustedFolderList().empty());
}

TEST_F(TrustRequests, TheChooserConfirmsAMainFolderFirstAndTrustsNothingWhenDeclined) {
  std::vector<std::string> prompts;
  base::Result<platform::FolderChoice> choice = platform::FolderChoice{};
  rt.choose_folder = [&](const std::string& prompt) {
    prompts.push_back(prompt);
    return choice;
  };
  Script([] { return false; });

  (void)PickAndTrustFolder(a);  // cancelled
  choice = base::Fail("platform: no dialog available: zenity is not installed");
  (void)PickAndTrustFolder(a);
  EXPECT_EQ(LoggedCount("Folder picker failed: platform: no dialog available: zenity is not installed"), 1);
  choice = platform::FolderChoice{home + "/Documents", true};
  (void)PickAndTrustFolder(a);
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[0],
            "Choose a folder to trust. Every Fernwick file inside it (including files added later) opens editable "
            "with no prompts, and any file in it can change any other.");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message, home +
                                  "/Documents is one of your main personal folders.\n\nTrusting it makes every "
                                  "Fernwick file anywhere inside it editable with no prompts, and lets any of them "
                                  "change any other. Most people want a single project folder instead.");
  EXPECT_EQ(asked[0].button, "Trust folder");
  EXPECT_TRUE(rt.cfg->TrustedFolderList().empty());

  // A folder that cannot be trusted is logged and told.
  choice = platform::FolderChoice{root + "/elsewhere", true};
  std::filesystem::create_directories(root + "/elsewhere");
  (void)PickAndTrustFolder(a);
  EXPECT_EQ(LoggedCount("Could not trust folder " + root + "/elsewhere: " + root + "/elsewhere is outside your home folder"), 1);
  auto shown = WaitNotices(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Fernwick can't trust this folder: " + root + "/elsewhere is outside your home folder");
}

TEST_F(TrustRequests, TrustedOnThePersonsWordTheFolderGetsItsOwnAddress) {
  Script([] { return true; });
  const std::string doc = Doc("Code/site/index.html");
  std::ofstream(doc) << "<p>site</p>\n";
  server::TrustAnswer got = TrustFromPage(a, base::Background(), doc, true);
  ASSERT_TRUE(got.approved);
  EXPECT_FALSE(got.unasked);
  ASSERT_FALSE(TrustedID(home + "/Code/site").empty());
  const std::string slug = rt.cfg->SiteSlug(home + "/Code/site");
  ASSERT_FALSE(slug.empty());
  EXPECT_EQ(got.address, "http://" + slug + ".localhost:4545/Code/site/index.html");
  EXPECT_EQ(LoggedCount("Folder " + home + "/Code/site trusted from a page request by " + doc), 1);
  // Asked for again, it is answered at once.
  server::TrustAnswer again = TrustFromPage(a, base::Background(), doc, false);
  EXPECT_TRUE(again.approved);
  EXPECT_EQ(again.address, got.address);
  EXPECT_EQ(asked.size(), 1u);

  // "Trust this folder" in a read question, and a main folder chosen and
  // confirmed in the chooser.
  server::Hooks h;
  FillTrustHooks(a, base::Background(), h);
  ASSERT_TRUE(h.TrustFolder(home + "/Code/lib"));
  EXPECT_FALSE(TrustedID(home + "/Code/lib").empty());
  rt.choose_folder = [this](const std::string&) -> base::Result<platform::FolderChoice> {
    return platform::FolderChoice{home + "/Desktop", true};
  };
  std::vector<FolderRow> rows = PickAndTrustFolder(a);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(TrustedID(home + "/Desktop").empty());
  std::vector<std::string> paths;
  for (const FolderRow& r : rows) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{home + "/Code/site", home + "/Code/lib", home + "/Desktop"}));
  EXPECT_TRUE(WaitNotices(0).empty());
}

}  // namespace
}  // namespace fernwick::flows
