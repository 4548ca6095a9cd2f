// Taking powers back from an app and claiming its document: which grants go
// and what the log keeps, the Ask AI switch, and the claim question with its
// typed words.
#include "core/program/installed/revoke_app.h"

#include "core/apps/store/grants.h"
#include "core/program/installed/install_fixture_testing.h"
#include "core/program/sites/document_asks.h"
#include "core/program/sites/tiers.h"

namespace fernwick::installed {
namespace {

using testing::InstallAppTest;

class RevokeAppTest : public InstallAppTest {
 protected:
  pageapps::Grants& grants() { return *a.apps->stores().grants; }
  std::vector<std::string> Rows(const std::string& id) {
    std::vector<std::string> out;
    for (const pageapps::Grant& g : grants().Rows(id)) out.push_back(g.power + "/" + g.scope + "/" + g.answer);
    return out;
  }
};

TEST_F(RevokeAppTest, RevokingEverythingDeletesTheAllowsAndLogsEach) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  pageapps::Record other = Installed(Page("docs/notes.html", "Notes"));
  pageapps::Grant files = pageapps::Grant::Of(r.id, "files", "r1", "allow");
  files.root = pageapps::Root{.id = "r1", .kind = "directory", .path = home + "/docs"};
  files.at = pageapps::Stamp::UTC(std::chrono::system_clock::now());
  ASSERT_TRUE(grants().Put(std::move(files)));
  ASSERT_TRUE(grants().Answer(r, "ai", "", "allow", false, ""));
  ASSERT_TRUE(grants().Answer(r, "clipboard", "", "never", false, ""));
  ASSERT_TRUE(grants().Answer(other, "ai", "", "allow", false, ""));
  ASSERT_TRUE(RevokeGrants(a, r.id, [](const pageapps::Grant& g) { return g.answer == "allow"; }, true));
  EXPECT_EQ(Rows(r.id), (std::vector<std::string>{"clipboard//never"}));
  EXPECT_EQ(Rows(other.id), (std::vector<std::string>{"ai//allow"}));
  std::vector<std::string> logged;
  for (const pageapps::Activity& e : ActivityOf(r.id))
    if (e.kind == "revoke") logged.push_back(e.power + " " + e.root);
  EXPECT_EQ(logged, (std::vector<std::string>{"files " + home + "/docs", "ai "}));
}

TEST_F(RevokeAppTest, AskAIOffStoresANeverThatOnTakesBack) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  ASSERT_TRUE(grants().Answer(r, "ai", "hourly", "never", false, ""));
  ASSERT_TRUE(SetAppAskAI(a, r.id, false));
  EXPECT_EQ(Rows(r.id), (std::vector<std::string>{"ai/hourly/never", "ai//never"}));
  EXPECT_EQ(ActivityOf(r.id).back().kind, "never");
  EXPECT_EQ(ActivityOf(r.id).back().power, "ai");
  ASSERT_TRUE(SetAppAskAI(a, r.id, true));
  EXPECT_EQ(Rows(r.id), (std::vector<std::string>{"ai/hourly/never"}));
  ASSERT_TRUE(AllowAppAsking(a, r.id, "ai-hourly"));
  EXPECT_TRUE(Rows(r.id).empty());
}

TEST_F(RevokeAppTest, AClaimNeedsTheTypedWordsAndUnchangedCode) {
  a.shell = true;
  auto tiers = std::make_shared<flows::Tiers>(flows::Tiers::Env{.config_dir = rt.config_dir});
  a.tiers = tiers;
  a.document_asks = std::make_shared<flows::DocumentAsks>(
      flows::DocumentAsks::Env{.tiers = tiers.get(), .home = home, .shell = true, .registry = a.questions.get()});
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  // An app of the person's own cannot be claimed.
  EXPECT_FALSE(ClaimApp(a, r.id));
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) { x.owner = "elsewhere"; }));
  const base::Context ctx = base::Background();
  asked.clear();

  // Typed in lower case the registry takes no answer; the person then
  // declines.
  std::thread lower([&] {
    for (int i = 0; i < 2000 && a.questions->Pending().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto q = a.questions->Pending().front();
    asked.push_back(q.ask);
    EXPECT_FALSE(a.questions->Answer(q.id, q.revision, "allow", "", "r hrinykujck"));
    EXPECT_TRUE(a.questions->Answer(q.id, q.revision, "deny", "", ""));
  });
  EXPECT_FALSE(AskClaimApp(a, ctx, *store().Get(r.id)));
  lower.join();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, "claimDocument");
  EXPECT_TRUE(asked[0].typed);
  EXPECT_EQ(asked[0].answers, (std::vector<std::string>{"deny", "allow"}));
  EXPECT_TRUE(asked[0].code_change);
  EXPECT_EQ(store().Get(r.id)->owner, "elsewhere");

  // An edit while the question waits: nothing is claimed.
  AnswerNext("allow", "R HRINYKUJCK", [&] {
    std::ofstream(r.document_path) << "<html><body><script>let n = 99;</script></body></html>\n";
  });
  EXPECT_FALSE(AskClaimApp(a, ctx, *store().Get(r.id)));
  answerer.join();
  EXPECT_EQ(store().Get(r.id)->owner, "elsewhere");

  // The words with spaces around them: the app becomes the person's.
  ASSERT_TRUE(ClaimApp(a, r.id));
  AnswerNext("allow", "  R HRINYKUJCK  ");
  answerer.join();
  for (int i = 0; i < 400 && ActivityOf(r.id).back().kind != "claim"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ActivityOf(r.id).back().kind, "claim");
  EXPECT_EQ(store().Get(r.id)->owner, "yours");
  EXPECT_TRUE(store().Get(r.id)->claimed);
  a.document_asks.reset();
}

}  // namespace
}  // namespace fernwick::installed
