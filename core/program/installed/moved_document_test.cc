// A moved app document's registration on the site that serves it, and the
// address the settings keep for it, follow it to its new path.
#include "core/program/installed/moved_document.h"

#include <fstream>

#include "core/program/installed/app_site.h"
#include "core/system/platform/folder_identity.h"

#include "core/program/doc_access/served_programs.h"
#include "core/program/installed/install_fixture_testing.h"
#include "core/program/app_state/test_served_host.h"
#include "core/served/host/host.h"
#include "core/system/config/config.h"

namespace fernwick::installed {
namespace {

using testing::InstallAppTest;
using MovedDocumentTest = InstallAppTest;
namespace fs = std::filesystem;

TEST_F(MovedDocumentTest, ADocumentsOwnSiteKeepsItsRegistrationAndAddressAtTheNewPath) {
  const std::string from = Page("docs/todo.html", "Todo"), to = home + "/docs/renamed.html";
  auto own = flows::Route(a, from, server::session::ViaOpened);
  ASSERT_TRUE(own);
  ASSERT_EQ(own->site->key, from);
  const std::string slug = own->site->slug, token = own->site->sessions->LookupByPath(from)->Token();
  ASSERT_EQ(rt.cfg->SiteSlug(from), slug);
  fs::rename(from, to);

  EXPECT_EQ(RebindMovedSiteDocument(a, from, to), own->site->URL("docs/renamed.html"));
  EXPECT_EQ(own->site->key, to);
  ASSERT_NE(own->site->sessions->LookupByPath(to), nullptr);
  EXPECT_EQ(own->site->sessions->LookupByPath(to)->Token(), token);
  EXPECT_EQ(rt.cfg->SiteSlug(to), slug);
  EXPECT_EQ(rt.cfg->SiteSlug(from), "");
  EXPECT_NE(base::ReadFile(rt.config_dir + "/config.json").value_or("").find(to), std::string::npos);
}

TEST_F(MovedDocumentTest, WithoutASiteOnlyTheKeptAddressMoves) {
  const std::string from = Page("docs/todo.html", "Todo"), to = home + "/docs/renamed.html";
  {
    std::lock_guard lk(a.mu);
    rt.cfg->RememberSiteSlug(from, "quiet-otter");
  }
  fs::rename(from, to);
  EXPECT_EQ(RebindMovedSiteDocument(a, from, to), "");
  EXPECT_EQ(rt.cfg->SiteSlug(to), "quiet-otter");
  EXPECT_EQ(rt.cfg->SiteSlug(from), "");
  // Nothing to carry: nothing changes.
  EXPECT_EQ(RebindMovedSiteDocument(a, home + "/docs/none.html", home + "/docs/other.html"), "");
  EXPECT_EQ(rt.cfg->SiteSlug(home + "/docs/other.html"), "");
}

TEST_F(MovedDocumentTest, AnAppsSiteFollowsItsDocumentIntoAnotherTrustedFolder) {
  for (const char* d : {"docs", "proj"}) {
    fs::create_directories(home + "/" + d);
    ASSERT_TRUE(rt.cfg->AddTrustedFolder(home + "/" + d, platform::DirIdentity(home + "/" + d)));
  }
  std::ofstream(home + "/docs/style.css") << "p{}";
  std::ofstream(home + "/proj/style.css") << "p{}";
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  auto routed = RouteAppSite(a, r.document_path, server::session::ViaOpened, r);
  ASSERT_TRUE(routed);
  const std::shared_ptr<flows::Site> site = routed->site;
  const std::string from = r.document_path, to = home + "/proj/todo.html";
  const std::string token = site->sessions->LookupByPath(from)->Token();
  ASSERT_TRUE(site->sessions->AssetRoot(home + "/docs/style.css").found);
  // The record has followed its document when its site is told.
  fs::rename(from, to);
  ASSERT_TRUE(store().Update(r.id, [&](pageapps::Record& x) { x.document_path = to; }));

  EXPECT_EQ(RebindMovedSiteDocument(a, from, to), site->URL("proj/todo.html"));
  ASSERT_NE(site->sessions->LookupByPath(to), nullptr);
  EXPECT_EQ(site->sessions->LookupByPath(to)->Token(), token);
  EXPECT_EQ(site->anchor, home + "/proj");
  // The app reads beside its document where it is now, not where it was.
  EXPECT_TRUE(site->sessions->AssetRoot(home + "/proj/style.css").found);
  EXPECT_FALSE(site->sessions->AssetRoot(home + "/docs/style.css").found);
}

// Two served folders under home, each really mounted.
class MovedServedDocumentTest : public InstallAppTest {
 protected:
  void SetUp() override {
    InstallAppTest::SetUp();
    ASSERT_TRUE(hoststate::GiveTestServedHost(a));
    for (const char* name : {"notes", "more"}) {
      fs::create_directories(home + "/" + name);
      auto entry = rt.cfg->AddServedFolder(home + "/" + name, "", name);
      ASSERT_TRUE(entry) << entry.error().message();
      ids.push_back(entry->ID);
      ASSERT_TRUE(a.served_host->AddRoot(
          servedhost::RootSpec{entry->ID, home + "/" + name, std::string(name) + ".fernwick.localhost:4545"}));
    }
    a.served = flows::NewServedPrograms(a);
  }
  void TearDown() override {
    a.served.reset();
    a.served_host.reset();
    InstallAppTest::TearDown();
  }
  std::vector<std::string> ids;
};

TEST_F(MovedServedDocumentTest, ThePageTokenMovesInItsFolderToAnotherAndIsKeptForTheAppWhenItLeaves) {
  const std::string token(64, 'a');
  const std::string first = Page("notes/a.html", "Todo");
  ASSERT_EQ(a.served_host->RestorePageTokens(ids[0], {pagetokens::PageToken{.Rel = "a.html", .Token = token}}), 1);
  pageapps::Record r;
  r.id = "0123456789abcdef";
  struct Step {
    std::string to, folder, rel;  // folder "" for a place outside served folders
  } steps[] = {
      {home + "/notes/b.html", ids[0], "b.html"},
      {home + "/more/c.html", ids[1], "c.html"},
      {home + "/docs/d.html", "", ""},
  };
  std::string at = first, at_folder = ids[0], at_rel = "a.html";
  for (const Step& s : steps) {
    SCOPED_TRACE(s.to);
    fs::rename(at, s.to);
    CarryPageToken(a, r, at, s.to);
    EXPECT_EQ(a.served_host->PageToken(at_folder, at_rel), "");
    if (!s.folder.empty()) { EXPECT_EQ(a.served_host->PageToken(s.folder, s.rel), token); }
    at = s.to, at_folder = s.folder, at_rel = s.rel;
  }
  EXPECT_TRUE(a.apps->IsMovedOutToken(r.id, token));
}

TEST_F(MovedServedDocumentTest, AnAppsSiteLetsGoOfADocumentThatMovedIntoAServedFolder) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  auto routed = RouteAppSite(a, r.document_path, server::session::ViaOpened, r);
  ASSERT_TRUE(routed);
  const std::string from = r.document_path, to = home + "/notes/todo.html";
  const std::shared_ptr<server::session::File> file = routed->site->sessions->LookupByPath(from);
  ASSERT_TRUE(file);
  fs::rename(from, to);
  EXPECT_EQ(RebindMovedSiteDocument(a, from, to), "");
  // A page open at the old place saves nowhere; its token is known as the
  // app's old one, and the app is served through the folder.
  EXPECT_TRUE(file->Moved());
  EXPECT_TRUE(a.apps->IsMovedOutToken(r.id, file->Token()));
  EXPECT_EQ(OpenAppSite(a, r.id), nullptr);
}

TEST_F(MovedServedDocumentTest, PagesAppsFromElsewhereLeftOrHoldAreKeptApartFromTheFoldersNotices) {
  pageapps::Record r = Installed(Page("notes/todo.html", "Todo"));
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) { x.owner = "elsewhere"; }));
  r = *store().Get(r.id);
  EXPECT_EQ(KeptApartApps(a, ids[0]), std::vector<std::string>{"todo.html"});
  EXPECT_TRUE(KeptApartApps(a, ids[1]).empty());
  // The page it leaves stays kept apart; the person's own apps keep none.
  KeepApartAfter(a, home + "/notes/old.html", r);
  KeepApartAfter(a, home + "/notes/old.html", r);
  KeepApartAfter(a, home + "/docs/outside.html", r);
  pageapps::Record mine = r;
  mine.owner = "yours";
  KeepApartAfter(a, home + "/more/mine.html", mine);
  EXPECT_EQ(KeptApartApps(a, ids[0]), (std::vector<std::string>{"old.html", "todo.html"}));
  EXPECT_TRUE(KeptApartApps(a, ids[1]).empty());
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) { x.owner = "yours"; }));
  EXPECT_EQ(KeptApartApps(a, ids[0]), std::vector<std::string>{"old.html"});

  // An app from elsewhere that is forgotten leaves its page kept apart.
  pageapps::Record gone = Installed(Page("more/gone.html", "Gone"));
  ASSERT_TRUE(store().Update(gone.id, [](pageapps::Record& x) { x.owner = "elsewhere"; }));
  ASSERT_TRUE(ForgetApp(a, *store().Get(gone.id), ""));
  EXPECT_EQ(KeptApartApps(a, ids[1]), std::vector<std::string>{"gone.html"});
}

}  // namespace
}  // namespace fernwick::installed
