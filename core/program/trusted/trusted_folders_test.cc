// Trusted folders in process: trusting, own addresses of inner folders, the
// address of a document, tray rows, and settings that cannot be saved.
#include "core/program/trusted/trusted_folders.h"

#include "core/program/trusted/relink.h"
#include "core/program/trusted/shared_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>

#include "core/system/config/config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/served_host.h"
#include "core/program/sites/sites.h"
#include "core/system/platform/folder_identity.h"
#include "core/pages/session/manager.h"
#include "core/program/sites/unsaved.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::Runtime;
using hoststate::UnsavedReports;

namespace {
namespace fs = std::filesystem;

class TrustedFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-trusted-XXXXXX";
    root = mkdtemp(tmpl);
    home = root + "/home";
    for (const char* d : {"Documents", "Downloads", "Desktop"}) fs::create_directories(home + "/" + d);
    config::LoadOptions opts;
    opts.write_fault = [this](base::WriteStep) -> base::Status {
      if (fail_saves.load()) return base::Fail("injected failure");
      return base::Ok();
    };
    auto loaded = config::LoadFrom(root + "/cfg", [](const std::string&) { return std::string(); }, opts);
    ASSERT_TRUE(loaded);
    rt.cfg = std::move(loaded->config);
    rt.home = home;
    rt.config_dir = root + "/cfg/fernwick";
    rt.port = 4545;
    rt.guard = [this](const std::string& p) { return p == rt.config_dir; };
    a.rt = &rt;
  }
  void TearDown() override {
    for (const auto& s : a.sites) s->Close();
    fs::remove_all(root);
  }
  std::string Dir(const std::string& rel) {
    std::string p = home + "/" + rel;
    fs::create_directories(p);
    return p;
  }
  std::string Doc(const std::string& rel) {
    std::string p = home + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "<p>x</p>\n";
    return p;
  }
  std::shared_ptr<Site> OwnSite(const std::string& folder) {
    std::lock_guard lk(a.mu);
    return OwnSiteLocked(a, folder);
  }
  std::vector<config::TrustedFolder> List() { return rt.cfg->TrustedFolderList(); }

  std::string root, home;
  std::atomic<bool> fail_saves{false};
  Runtime rt;
  App a;
};

TEST_F(TrustedFolders, TrustingBindsASiteAndServesItsDocuments) {
  std::string proj = Dir("proj");
  std::string doc = Doc("proj/sub/a b.html");
  ASSERT_TRUE(TrustFolder(a, proj + "/sub/..")) << "the canonical form is trusted";
  auto list = List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Path, proj);
  EXPECT_EQ(list[0].ID.size(), 16u);
  EXPECT_EQ(list[0].Identity, platform::DirIdentity(proj));
  EXPECT_FALSE(list[0].OwnAddress);
  auto site = OwnSite(proj);
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->trusted);
  EXPECT_EQ(SiteBySlug(a, site->slug), site);
  EXPECT_EQ(rt.cfg->SiteSlug(proj), site->slug);

  auto url = ServeURL(a, doc);
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "http://" + site->slug + ".localhost:4545/proj/sub/a%20b.html");
  EXPECT_EQ(site->sessions->Via(doc), server::session::ViaTrusted);

  // Trusting it again keeps its id, refreshes its identity and builds nothing.
  std::string id = list[0].ID;
  rt.cfg->SetTrustedIdentity(proj, "stale");
  auto again = TrustFolderOnly(a, proj);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, proj);
  list = List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ID, id);
  EXPECT_EQ(list[0].Identity, platform::DirIdentity(proj));
  EXPECT_EQ(a.sites.size(), 1u);

  auto rows = TrustedFolderRows(a);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, proj);
  EXPECT_EQ(rows[0].label, proj);
  EXPECT_FALSE(rows[0].serving);
}

TEST_F(TrustedFolders, FoldersThatMayNotBeTrustedAreRefused) {
  Dir(".hidden/x");
  fs::create_directories(root + "/outside");
  struct Case {
    std::string path, error;
  } cases[] = {
      {home + "/missing", "cannot resolve folder: "},
      {home + "/.hidden/x", home + "/.hidden/x is a hidden folder"},
      {root + "/outside", root + "/outside is outside your home folder"},
  };
  for (const Case& c : cases) {
    auto st = TrustFolder(a, c.path);
    ASSERT_FALSE(st) << c.path;
    EXPECT_TRUE(base::HasPrefix(st.error().message(), c.error)) << st.error().message();
  }
  EXPECT_TRUE(List().empty());
  EXPECT_TRUE(a.sites.empty());
}

TEST_F(TrustedFolders, InnerFoldersWithAnAddressKeepIt) {
  std::string ab = Dir("a/b"), abc = Dir("a/b/c"), abd = Dir("a/b/d");
  ASSERT_TRUE(TrustFolder(a, abc));  // gets a site, so a remembered label
  rt.cfg->AddTrustedFolder(abd, platform::DirIdentity(abd));  // trusted, never bound
  auto inner = OwnSite(abc);
  ASSERT_NE(inner, nullptr);

  ASSERT_TRUE(TrustFolder(a, ab));
  auto list = List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[0].OwnAddress) << "c had an address";
  EXPECT_FALSE(list[1].OwnAddress) << "d had none";
  EXPECT_FALSE(list[2].OwnAddress);
  EXPECT_EQ(OwnSite(abc), inner);
  ASSERT_NE(OwnSite(ab), nullptr);
  EXPECT_EQ(*ServeURL(a, Doc("a/b/c/x.html")), inner->URL("a/b/c/x.html"));
  EXPECT_EQ(*ServeURL(a, Doc("a/b/d/y.html")), OwnSite(ab)->URL("a/b/d/y.html"));

  // Rows: c anchors itself, d is covered by b, a missing folder is marked.
  std::string other = Dir("a/b/other");
  fs::remove_all(abd);
  auto rows = TrustedFolderRows(a);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, abc);
  EXPECT_EQ(rows[1].label, abd + " (missing or replaced)");
  EXPECT_EQ(rows[2].label, ab);
  fs::rename(other, abd);  // another folder in its place
  rows = TrustedFolderRows(a);
  EXPECT_EQ(rows[1].label, abd + " (missing or replaced)");
  rt.cfg->SetTrustedIdentity(abd, "");
  EXPECT_EQ(TrustedFolderRows(a)[1].label, abd + " (covered by b)");
}

TEST_F(TrustedFolders, AFailedSaveUndoesTheTrust) {
  std::string ab = Dir("a/b"), abc = Dir("a/b/c");
  ASSERT_TRUE(TrustFolder(a, abc));
  const auto before = List();
  const size_t sites = a.sites.size();

  fail_saves = true;
  auto st = TrustFolder(a, ab);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "could not save config: injected failure");
  EXPECT_EQ(List(), before) << "b not added, c's own-address flag cleared";
  EXPECT_EQ(a.sites.size(), sites);
  EXPECT_EQ(OwnSite(ab), nullptr);

  // Trusting a trusted folder again puts its former identity back.
  rt.cfg->SetTrustedIdentity(abc, "former");
  EXPECT_FALSE(TrustFolder(a, abc));
  EXPECT_EQ(List()[0].Identity, "former");
}

appcore::Effect Effect(std::string type, std::string path, std::vector<std::string> ack = {}) {
  appcore::Effect e;
  e.type = std::move(type);
  e.path = std::move(path);
  e.acknowledged = std::move(ack);
  return e;
}

std::string IDOf(const std::vector<config::TrustedFolder>& list, const std::string& path) {
  for (const auto& t : list) {
    if (t.Path == path) return t.ID;
  }
  return "";
}

TEST_F(TrustedFolders, TrustingInsideMovesTheOuterSitesDocuments) {
  std::string proj = Dir("proj"), inner = Dir("proj/inner");
  std::string page = Doc("proj/inner/page.html"), deep = Doc("proj/inner/d/deep.html"), top = Doc("proj/top.html");
  ASSERT_FALSE(TrustFromAction(a, Effect("folder.trust", proj)));
  auto outer = OwnSite(proj);
  ASSERT_NE(outer, nullptr);
  ASSERT_TRUE(Route(a, page, server::session::ViaOpened));
  ASSERT_TRUE(ServeURL(a, deep));
  ASSERT_TRUE(Route(a, top, server::session::ViaOpened));
  EXPECT_EQ(TrustedAround(a, inner), proj);
  EXPECT_EQ(TrustedAround(a, proj), std::nullopt);

  auto refused = TrustFromAction(a, Effect("folder.trust", inner));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "needs-confirmation");
  EXPECT_EQ(List().size(), 1u);

  // A save that fails leaves no record and no new label.
  fail_saves = true;
  refused = TrustFromAction(a, Effect("folder.trust", inner, {"inside-trusted"}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "failed");
  EXPECT_EQ(List().size(), 1u);
  EXPECT_EQ(rt.cfg->SiteSlug(inner), "");
  EXPECT_EQ(outer->sessions->Via(page), server::session::ViaOpened);
  fail_saves = false;

  ASSERT_FALSE(TrustFromAction(a, Effect("folder.trust", inner, {"inside-trusted"})));
  auto list = List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Path, inner);
  EXPECT_TRUE(list[1].OwnAddress);
  auto site = OwnSite(inner);
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->trusted);
  EXPECT_EQ(site->sessions->Via(page), server::session::ViaOpened);
  EXPECT_EQ(site->sessions->Via(deep), server::session::ViaTrusted);
  EXPECT_EQ(outer->sessions->Via(page), 0);
  EXPECT_EQ(outer->sessions->Via(deep), 0);
  EXPECT_EQ(outer->sessions->Via(top), server::session::ViaOpened);
  EXPECT_EQ(TrustedAround(a, inner), std::nullopt) << "trusted itself now";
}

TEST_F(TrustedFolders, UntrustingClosesTheSiteAndRehomesWhatThePersonOpened) {
  std::string proj = Dir("proj"), inner = Dir("proj/inner");
  std::string opened = Doc("proj/inner/opened.html"), reached = Doc("proj/reached.html");
  ASSERT_TRUE(TrustFolder(a, proj));
  rt.cfg->AddTrustedFolder(inner, platform::DirIdentity(inner));
  auto outer = OwnSite(proj);
  ASSERT_NE(outer, nullptr);
  ASSERT_TRUE(Route(a, opened, server::session::ViaOpened));
  ASSERT_TRUE(ServeURL(a, reached));
  EXPECT_EQ(OwnSite(inner), nullptr) << "covered by proj";
  const std::string slug = outer->slug;

  ASSERT_TRUE(UntrustFolder(a, proj));
  EXPECT_TRUE(outer->Closed());
  EXPECT_EQ(SiteBySlug(a, slug), nullptr);
  EXPECT_EQ(rt.cfg->SiteSlug(proj), "");
  EXPECT_TRUE(rt.cfg->SlugInUse(slug)) << "retired, never given out again";
  auto site = OwnSite(inner);
  ASSERT_NE(site, nullptr) << "inner anchors its own site now";
  EXPECT_EQ(site->sessions->Via(opened), server::session::ViaOpened);
  std::string rel;
  {
    std::lock_guard lk(a.mu);
    EXPECT_EQ(LookupLocked(a, reached, &rel), nullptr) << "not opened by the person: dropped";
  }
  EXPECT_TRUE(UntrustFolder(a, proj)) << "not trusted: nothing";
}

TEST_F(TrustedFolders, AFailedUntrustSavePutsTheRecordBackUnchanged) {
  std::string x = Dir("x"), proj = Dir("proj"), y = Dir("y");
  for (const std::string& p : {x, proj, y}) ASSERT_TRUE(TrustFolder(a, p));
  rt.cfg->SetTrustedOwnAddress(proj, true);
  rt.cfg->RememberSitePort(proj, 4000);
  const auto before = List();
  const std::string slug = rt.cfg->SiteSlug(proj);
  ASSERT_FALSE(slug.empty());

  fail_saves = true;
  auto st = UntrustFolder(a, proj);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "could not save config: injected failure");
  EXPECT_EQ(List(), before) << "id, own-address flag and place kept";
  EXPECT_EQ(rt.cfg->SiteSlug(proj), slug);
  EXPECT_EQ(rt.cfg->SitePort(proj), 4000);
  auto site = OwnSite(proj);
  ASSERT_NE(site, nullptr);
  EXPECT_FALSE(site->Closed());
}

TEST_F(TrustedFolders, MergingPutsTheFolderBackOnTheSiteAroundIt) {
  std::string proj = Dir("proj"), inner = Dir("proj/inner"), other = Dir("other");
  std::string page = Doc("proj/inner/page.html");
  ASSERT_TRUE(TrustFolder(a, proj));
  ASSERT_TRUE(TrustFolder(a, other));
  ASSERT_FALSE(TrustFromAction(a, Effect("folder.trust", inner, {"inside-trusted"})));
  ASSERT_TRUE(Route(a, page, server::session::ViaOpened));
  rt.cfg->RememberSitePort(inner, 4001);
  auto facts = TrustedFolderFacts(a);
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[2].path, inner);
  EXPECT_EQ(facts[2].parent_id, facts[0].id);
  EXPECT_EQ(facts[0].parent_id, "");
  appcore::Effect merge;
  merge.type = "folder.merge";
  merge.folder_id = facts[2].id;
  merge.parent_id = facts[0].id;

  struct Case {
    std::string folder, parent, code;
  } cases[] = {
      {"0000000000000000", facts[0].id, "no-such-folder"},
      {facts[0].id, facts[2].id, "not-allowed-now"},  // not inside it, no own address
      {facts[2].id, facts[1].id, "not-allowed-now"},  // not inside the other
  };
  for (const Case& c : cases) {
    appcore::Effect e = merge;
    e.folder_id = c.folder;
    e.parent_id = c.parent;
    auto r = MergeFolder(a, e);
    ASSERT_TRUE(r) << c.code;
    EXPECT_EQ(r->code, c.code);
    EXPECT_EQ(r->subject_id, c.folder);
  }

  // Unsaved edits hold the merge back.
  a.unsaved.Report(page, "tab", 1, true, false, false, UnsavedReports::Clock::now());
  auto held = MergeFolder(a, merge);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->code, "unsaved-edits");
  EXPECT_EQ(held->documents, std::vector<std::string>{"proj/inner/page.html"});
  a.unsaved.Forget(page);

  fail_saves = true;
  auto failed = MergeFolder(a, merge);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, "failed");
  EXPECT_TRUE(List()[2].OwnAddress);
  EXPECT_EQ(rt.cfg->SitePort(inner), 4001);
  fail_saves = false;

  auto inner_site = OwnSite(inner);
  ASSERT_NE(inner_site, nullptr);
  ASSERT_FALSE(MergeFolder(a, merge));
  EXPECT_TRUE(inner_site->Closed());
  EXPECT_EQ(OwnSite(inner), nullptr);
  EXPECT_FALSE(List()[2].OwnAddress);
  EXPECT_EQ(rt.cfg->SitePort(inner), 0);
  EXPECT_EQ(OwnSite(proj)->sessions->Via(page), server::session::ViaOpened);
  EXPECT_EQ(TrustedFolderRows(a)[2].label, inner + " (covered by proj)");
}

TEST_F(TrustedFolders, RelinkingCarriesTheTeamEntryOnlyWhenItStands) {
  std::string team = Dir("team"), moved = Dir("moved"), elsewhere = Dir("elsewhere");
  ASSERT_TRUE(TrustFolder(a, team));
  const std::string id = IDOf(List(), team);
  config::TeamFolder entry;
  entry.FolderID = id;
  entry.Path = team;
  entry.Identity = platform::DirIdentity(team);
  entry.Kind = "team";
  entry.Key = "k1";
  entry.Since = "2026-01-01T00:00:00Z";
  ASSERT_TRUE(rt.cfg->MarkTeamFolder(entry));
  ASSERT_TRUE(TeamFolderFor(a, team));
  auto team_bytes = [&] { return base::ReadFile(rt.cfg->TeamFoldersPath()).value_or("<missing>"); };
  const std::string team_before = team_bytes();
  const auto before = List();

  appcore::Effect e;
  e.type = "folder.relink";
  e.folder_id = id;
  e.path = moved;
  auto r = RelinkFolder(a, e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, "needs-confirmation");
  EXPECT_EQ(r->subject_id, id);

  e.acknowledged = {"different-folder"};
  fail_saves = true;
  r = RelinkFolder(a, e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, "failed");
  EXPECT_EQ(List(), before);
  EXPECT_EQ(team_bytes(), team_before) << "the team entry stays with the trust";
  fail_saves = false;

  ASSERT_FALSE(RelinkFolder(a, e));
  EXPECT_EQ(List()[0].Path, moved);
  EXPECT_EQ(List()[0].ID, id);
  auto carried = TeamFolderFor(a, moved);
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->Key, "k1");
  EXPECT_EQ(carried->FolderID, id);
  EXPECT_NE(OwnSite(moved), nullptr);

  // A place that already carries a team entry of that identity gets no new one.
  config::TeamFolder there = entry;
  there.Path = elsewhere;
  there.Identity = platform::DirIdentity(elsewhere);
  ASSERT_TRUE(rt.cfg->MarkTeamFolder(there));
  const size_t entries = rt.cfg->TeamFolderList().size();
  e.path = elsewhere;
  ASSERT_FALSE(RelinkFolder(a, e));
  EXPECT_EQ(rt.cfg->TeamFolderList().size(), entries);
  EXPECT_EQ(List()[0].Path, elsewhere);

  auto [preview, refused] = FolderRelinkPreview(a, id, team);
  ASSERT_FALSE(refused);
  EXPECT_EQ(preview.path, team);
  ASSERT_EQ(preview.warnings.size(), 1u);
  EXPECT_EQ(preview.warnings[0].code, "different-folder");
  EXPECT_EQ(FolderRelinkPreview(a, "0000000000000000", team).second->code, "no-such-folder");
}

// A served-folder host that serves one folder and nothing else.
class OneServedFolder : public ServedHost {
 public:
  explicit OneServedFolder(std::string folder) : folder_(std::move(folder)) {}
  std::optional<ServedPlace> Holding(const std::string& path) override {
    auto rel = base::filepath::Rel(folder_, path);
    if (!rel || *rel == ".." || base::HasPrefix(*rel, "../")) return std::nullopt;
    return ServedPlace{"5555555555555555", folder_, *rel, "http://site.fernwick.localhost:4545"};
  }
  base::Result<server::DocumentBytes> Read(const std::string&, const std::string&) override { return No(); }
  base::Result<std::string> Version(const std::string&, const std::string&, const std::string&) override {
    return No();
  }
  server::OwnerResult<server::DocumentSaved> SaveDocument(const std::string&, const std::string&,
                                                          const server::DocumentSave&) override {
    return NoOwner();
  }
  server::OwnerResult<server::DocumentSaved> RestoreDocument(const std::string&, const std::string&,
                                                             const std::string&, const server::DocumentSave&) override {
    return NoOwner();
  }
  base::Result<std::string> KeepVersion(const std::string&, const std::string&, std::string_view) override {
    return No();
  }
  server::OwnerResult<server::DocumentBytes> ReadData(const std::string&, const std::string&) override {
    return NoOwner();
  }
  server::OwnerResult<server::DocumentSaved> WriteData(const std::string&, const std::string&,
                                                       const server::DataWrite&) override {
    return NoOwner();
  }
  base::Result<std::vector<VersionRow>> Versions(const std::string&, const std::string&, const std::string&,
                                                 int64_t) override {
    return No();
  }

 private:
  static std::unexpected<base::Error> No() { return base::Fail("not served here"); }
  static std::unexpected<server::OwnerError> NoOwner() {
    return std::unexpected(server::OwnerError{base::Error("not served here")});
  }
  std::string folder_;
};

TEST_F(TrustedFolders, DocumentsOfAServedFolderKeepTheirServedAddress) {
  std::string site = Dir("site"), inner = Dir("site/inner");
  std::string page = Doc("site/inner/page.html");
  ASSERT_TRUE(TrustFolder(a, site));
  a.served = std::make_shared<OneServedFolder>(site);
  auto before = a.sites.size();
  EXPECT_EQ(ServeURL(a, page), "http://site.fernwick.localhost:4545/inner/page.html");
  EXPECT_EQ(OwnSite(site)->sessions->Via(page), 0) << "registered nowhere";
  EXPECT_EQ(a.sites.size(), before);
  // A folder inside it is trusted plainly, not at an address of its own.
  EXPECT_EQ(TrustedAround(a, inner), std::nullopt);
  ASSERT_FALSE(TrustFromAction(a, Effect("folder.trust", inner)));
  EXPECT_FALSE(List().back().OwnAddress);
  a.served.reset();
}

TEST_F(TrustedFolders, RacingBindsPublishOneSite) {
  std::string proj = Dir("proj");
  rt.cfg->AddTrustedFolder(proj, platform::DirIdentity(proj));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) threads.emplace_back([&] { BindLive(a, proj, i % 2 == 0); });
  for (auto& t : threads) t.join();
  ASSERT_EQ(a.sites.size(), 1u);
  EXPECT_EQ(SiteBySlug(a, a.sites[0]->slug), a.sites[0]);
  EXPECT_EQ(OwnSite(proj), a.sites[0]);
  // Stopping: nothing is bound any more.
  std::string other = Dir("other");
  rt.cfg->AddTrustedFolder(other, "");
  {
    std::lock_guard lk(a.mu);
    a.stopping = true;
  }
  BindLive(a, other, false);
  EXPECT_EQ(a.sites.size(), 1u);
}

TEST_F(TrustedFolders, AServedFolderOfTheSameIDMovesAlong) {
  std::string proj = Dir("proj"), moved = Dir("moved");
  ASSERT_TRUE(TrustFolder(a, proj));
  auto served = rt.cfg->AddServedFolder(proj, "pinned", "proj");
  ASSERT_TRUE(served);
  const std::string id = served->ID;
  ASSERT_EQ(id, List()[0].ID);
  EXPECT_EQ(RelinkPin(a, id, List()[0].Identity), "pinned");
  // Its own place passes the path test, but not the served folder's identity.
  auto [same, refused] = FolderRelinkPreview(a, id, proj);
  ASSERT_FALSE(refused);
  ASSERT_FALSE(same.warnings.empty());
  EXPECT_EQ(same.warnings[0].code, "different-folder");

  appcore::Effect e;
  e.type = "folder.relink";
  e.folder_id = id;
  e.path = moved;
  e.acknowledged = {"different-folder"};
  fail_saves = true;
  ASSERT_EQ(RelinkFolder(a, e)->code, "failed");
  EXPECT_EQ(rt.cfg->ServedFolderByID(id)->Path, proj);
  EXPECT_EQ(rt.cfg->ServedFolderByID(id)->Identity, "pinned");
  EXPECT_EQ(List()[0].Path, proj);
  fail_saves = false;
  ASSERT_FALSE(RelinkFolder(a, e));
  EXPECT_EQ(rt.cfg->ServedFolderByID(id)->Path, moved);
  EXPECT_EQ(rt.cfg->ServedFolderByID(id)->Name, "proj");
  EXPECT_EQ(List()[0].Path, moved);
}

// What keeps a folder in step with others: a cloud-sync folder by its place,
// else the person's own record; the switch is on at or above the folder.
TEST_F(TrustedFolders, SharedFactsAndAnAppsFolder) {
  auto identity = [](const std::string& p) { return platform::DirIdentity(p); };
  const std::string box = Dir("Dropbox/plans"), own = Dir("notes"), inner = Dir("Dropbox/plans/inner");
  auto fact = [&](const std::string& path) {
    appcore::FolderFact f{.path = path, .on_this_computer = true};
    SharedFacts(a, f);
    return f;
  };
  EXPECT_EQ(fact(box).shared_service, "Dropbox");
  EXPECT_FALSE(fact(box).shared_on);
  EXPECT_EQ(fact(own).shared_service, "");
  // A record that is on names the service where nothing is detected.
  ASSERT_TRUE(rt.cfg->SetShared(own, "NAS", true, identity));
  EXPECT_EQ(fact(own).shared_service, "NAS");
  EXPECT_TRUE(fact(own).shared_on);
  // The switch of the folder above counts for the one below.
  ASSERT_TRUE(rt.cfg->SetShared(box, "Dropbox", true, identity));
  EXPECT_TRUE(fact(inner).shared_on);
  // Missing, not here or replaced folders keep empty shared facts.
  appcore::FolderFact gone{.path = box, .on_this_computer = true, .missing = true};
  SharedFacts(a, gone);
  EXPECT_EQ(gone.shared_service, "");
  EXPECT_EQ(SharedService(a, ""), "");
  auto app = AppShared(a, inner + "/app.html");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->service, "Dropbox");
  EXPECT_TRUE(app->on);
  EXPECT_FALSE(AppShared(a, Doc("plain/app.html")));
}

}  // namespace
}  // namespace fernwick::flows
