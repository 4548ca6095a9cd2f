// Pointing an app at a picked file: the same page moved keeps its powers, a
// new page loses those bound to the file, and picks that are no HTML file
// or not there are refused from the window and from the action alike.
#include "core/program/installed/locate_app.h"

#include "core/apps/store/grants.h"
#include "core/program/installed/install_fixture_testing.h"
#include "core/program/sites/tiers.h"
#include "core/trust/tiers/store.h"

namespace fernwick::installed {
namespace {

using testing::InstallAppTest;
namespace fs = std::filesystem;

class LocateAppTest : public InstallAppTest {
 protected:
  pageapps::Grants& grants() { return *a.apps->stores().grants; }
  std::vector<std::string> Powers(const std::string& id) {
    std::vector<std::string> out;
    for (const pageapps::Grant& g : grants().Rows(id)) out.push_back(g.power + "/" + g.answer);
    return out;
  }
  std::vector<std::string> Revoked(const std::string& id) {
    std::vector<std::string> out;
    for (const pageapps::Activity& e : ActivityOf(id))
      if (e.kind == "revoke") out.push_back(e.power);
    return out;
  }
  void Grant(const pageapps::Record& r) {
    for (const char* power : {"full-access", "clipboard-read", "ai"})
      ASSERT_TRUE(grants().Answer(r, power, "", "allow", false, ""));
    pageapps::Grant files = pageapps::Grant::Of(r.id, "files", "r1", "allow");
    files.root = pageapps::Root{.id = "r1", .kind = "directory", .path = home + "/docs"};
    files.at = pageapps::Stamp::UTC(std::chrono::system_clock::now());
    ASSERT_TRUE(grants().Put(std::move(files)));
  }
};

TEST_F(LocateAppTest, TheSamePageKeepsItsPowersAndANewPageLosesThoseOfTheFile) {
  struct Case {
    std::string name;
    bool other_code;  // the picked file is another page
    std::vector<std::string> powers, revoked;
  };
  const std::vector<Case> cases = {
      {"moved", false, {"full-access/allow", "clipboard-read/allow", "ai/allow", "files/allow"}, {}},
      {"replaced", true, {"ai/allow"}, {"clipboard-read", "files", "full-access"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pageapps::Record r = Installed(Page("docs/" + c.name + ".html", "Todo"));
    Grant(r);
    const std::string picked = home + "/moved/" + c.name + ".html";
    fs::create_directories(home + "/moved");
    fs::rename(r.document_path, picked);
    if (c.other_code) std::ofstream(picked) << "<html><body><script>let other = 2;</script></body></html>\n";
    auto located = LocateFile(a, picked, r);
    ASSERT_TRUE(located) << located.error().message();
    EXPECT_EQ(located->same, !c.other_code);
    EXPECT_EQ(Powers(r.id), c.powers);
    EXPECT_EQ(Revoked(r.id), c.revoked);
    auto now = store().Get(r.id);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->document_path, picked);
    EXPECT_NE(LogText().find("HTML file apps: Todo now opens " + picked), std::string::npos);
  }
}

TEST_F(LocateAppTest, PicksThatAreNoDocumentAreRefused) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  fs::create_directories(home + "/.local/share/Trash/files");
  const std::string htm = Page("docs/todo.htm", "Todo");
  const std::string trashed = Page(".local/share/Trash/files/todo.html", "Todo");
  const std::string gone = home + "/docs/gone.html";
  const std::string outside = root + "/elsewhere.html";
  std::ofstream(outside) << "<html></html>\n";
  struct Case {
    std::string path, window, action;
  };
  const std::vector<Case> cases = {
      {htm, "notHTML", "app-not-html"},
      {trashed, "notHTML", "app-not-html"},
      // A file that is not there is no HTML file to open either.
      {gone, "notHTML", "app-not-html"},
      {outside, "failed", "file-outside-home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    pageapps::Launch l = LocatePageApp(a, r, c.path);
    EXPECT_EQ(l.type, "refuse");
    EXPECT_EQ(l.code, c.window);
    EXPECT_EQ(l.path, c.path);
    EXPECT_EQ(l.title, "Todo");
    auto st = LocatePageAppAt(a, r.id, c.path);
    ASSERT_FALSE(st);
    EXPECT_EQ(AppRefusalCode(st.error()), c.action);
  }
  EXPECT_EQ(store().Get(r.id)->document_path, r.document_path);
  EXPECT_EQ(AppRefusalCode(LocatePageAppAt(a, "0123456789abcdef", htm).error()), "app-failed");
}

TEST_F(LocateAppTest, APageFromElsewhereCountsAsYoursOnlyOnceClaimed) {
  auto tiers = std::make_shared<flows::Tiers>(flows::Tiers::Env{.config_dir = rt.config_dir});
  a.tiers = tiers;
  const std::string p = Page("docs/web.html", "Web");
  const std::string url = "https://example.com/web.html";
  if (::setxattr(p.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes";
  ASSERT_TRUE(tiers->Store());
  struct Case {
    std::string how, owner;
    bool claimed;
  };
  const std::vector<Case> cases = {{"", "elsewhere", false}, {"answer", "yours", true}, {"command", "yours", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (!c.how.empty()) { ASSERT_TRUE(tiers->Store()->TrustPath(p, true, c.how)); }
    auto pick = PickFor(a, p);
    ASSERT_TRUE(pick) << pick.error().message();
    EXPECT_EQ(pick->owner, c.owner);
    EXPECT_EQ(pick->claimed, c.claimed);
    EXPECT_FALSE(pick->mark.empty());
    EXPECT_FALSE(pick->code.empty());
  }
}

}  // namespace
}  // namespace fernwick::installed
