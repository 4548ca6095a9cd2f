#include "app/preview/sample_reducer.h"

#include <gtest/gtest.h>

#include "app/sample/sample_data.h"
#include "app/strings/setting_texts.h"

namespace fernwick::app::preview {
namespace {

namespace Sample = sample::SampleData;
using A = hostwire::HostAction;
using model::Folder;
using model::HostSnapshot;
using SampleReducer::apply;

HostSnapshot WithFolders(std::vector<Folder> folders) {
  HostSnapshot s = Sample::common();
  s.folders = std::move(folders);
  return s;
}

Folder Local(std::string id, std::string path, std::optional<std::string> parent = std::nullopt) {
  model::Folder out;
  out.id = std::move(id);
  out.name = "n";
  out.path = std::move(path);
  out.origin = model::FolderOrigin::local();
  out.parentID = std::move(parent);
  return out;
}

const Folder& Find(const HostSnapshot& s, std::string_view id) {
  for (const Folder& f : s.folders) {
    if (f.id == id) return f;
  }
  static const Folder none;
  ADD_FAILURE() << "no folder " << id;
  return none;
}

TEST(SampleReducer, AddressSuffixIsTheDashboardsHost) {
  EXPECT_EQ(SampleReducer::addressSuffix, "." + std::string(strings::kDashboardHost) + ":1212");
}

TEST(SampleReducer, NewFolderID) {
  const HostSnapshot none = WithFolders({});
  const HostSnapshot taken = WithFolders({Local("my-notes", "~/a"), Local("my-notes-2", "~/b")});
  struct Case {
    std::string name;
    const HostSnapshot* in;
    std::string id;
  } cases[] = {
      {"My Notes", &none, "my-notes"},  {"My Notes", &taken, "my-notes-3"}, {"a  b", &none, "a--b"},
      {"Ünïcode X", &none, "ünïcode-x"}, {"a.b/c", &none, "a.b/c"},         {"my-notes-2", &taken, "my-notes-2-2"},
  };
  for (const Case& c : cases) EXPECT_EQ(SampleReducer::newFolderID(c.name, *c.in), c.id) << c.name;
}

TEST(SampleReducer, NearestParent) {
  Folder account = Local("acct", "~/Documents");
  account.origin = model::FolderOrigin::account("velmora");
  const HostSnapshot s = WithFolders({Local("docs", "~/Documents"), Local("notes", "~/Documents/Notes"),
                                      Local("no", "~/Documents/No"), Local("notes-again", "~/Documents/Notes")});
  EXPECT_EQ(SampleReducer::nearestParent("~/Documents/Notes/Journal", s), "notes");
  EXPECT_EQ(SampleReducer::nearestParent("~/Documents/Notes", s), "docs");  // "~/Documents/No" is no parent
  EXPECT_EQ(SampleReducer::nearestParent("~/Elsewhere/x", s), std::nullopt);
  EXPECT_EQ(SampleReducer::nearestParent("~/Documents/x", WithFolders({account})), std::nullopt);
}

TEST(SampleReducer, TrustingAdoptsFoldersInside) {
  // Notes has no parent and x's parent is shorter than the new path: they
  // change. Inner's parent is longer and eq's exactly as long: they keep it.
  HostSnapshot s = WithFolders({Local("notes", "~/Documents/Notes"), Local("x", "~/Documents/Deep/x", "top"),
                                Local("top", "~/Top"), Local("inner", "~/Documents/In/ner", "in"),
                                Local("in", "~/Documents/In"), Local("eq", "~/Documents/Eq", "else"),
                                Local("else", "~/Elsewhere")});
  s = apply(A{A::trustFolder{.name = "Documents", .path = "~/Documents"}}, std::move(s));
  const Folder& added = Find(s, "documents");
  EXPECT_EQ(added.documentCount, 23);  // the trust candidate's count
  EXPECT_EQ(added.status, "~/Documents");
  EXPECT_FALSE(added.parentID);
  EXPECT_EQ(Find(s, "notes").parentID, "documents");
  EXPECT_EQ(Find(s, "x").parentID, "documents");
  EXPECT_EQ(Find(s, "inner").parentID, "in");
  EXPECT_EQ(Find(s, "in").parentID, "documents");
  EXPECT_EQ(Find(s, "eq").parentID, "else");

  // A path a folder has already changes nothing; a new one inside takes the
  // nearest parent and a count of 0.
  EXPECT_EQ(apply(A{A::trustFolder{.name = "Again", .path = "~/Documents"}}, s), s);
  const HostSnapshot more = apply(A{A::trustFolder{.name = "Notes", .path = "~/Documents/Notes/Sub"}}, s);
  EXPECT_EQ(more.folders.back().id, "notes-2");
  EXPECT_EQ(more.folders.back().parentID, "notes");
  EXPECT_EQ(more.folders.back().documentCount, 0);
}

TEST(SampleReducer, ServingFolders) {
  const HostSnapshot start = Sample::snapshot(model::Persona::trustedFolder);
  HostSnapshot s = apply(A{A::setServed{.folderID = "notes", .on = true}}, start);
  EXPECT_TRUE(Find(s, "notes").served);
  EXPECT_EQ(Find(s, "notes").address, "notes" + std::string(SampleReducer::addressSuffix));
  // On twice keeps the first address; the name changing in between shows it.
  s.folders[0].name = "Renamed";
  s = apply(A{A::setServed{.folderID = "notes", .on = true}}, std::move(s));
  EXPECT_EQ(Find(s, "notes").address, "notes" + std::string(SampleReducer::addressSuffix));

  // serveFolder on an existing path: served with the chosen name.
  s = apply(A{A::serveFolder{.path = "~/Documents/Notes", .name = "Pages"}}, std::move(s));
  EXPECT_EQ(s.folders.size(), start.folders.size());
  EXPECT_EQ(Find(s, "notes").address, "pages" + std::string(SampleReducer::addressSuffix));

  // serveFolder on a new path inside Dropbox.
  s = apply(A{A::serveFolder{.path = "~/Dropbox/Site Files", .name = "", .shared = true}}, std::move(s));
  const Folder& site = s.folders.back();
  EXPECT_EQ(site.id, "site-files");
  EXPECT_EQ(site.name, "Site Files");
  EXPECT_EQ(site.address, "site-files" + std::string(SampleReducer::addressSuffix));
  EXPECT_TRUE(site.served);
  EXPECT_EQ(site.versionsSize, "0 MB");
  EXPECT_EQ(site.shared, (model::FolderShared{.service = "Dropbox", .on = true}));
  EXPECT_FALSE(apply(A{A::serveFolder{.path = "~/Sites/x"}}, s).folders.back().shared);

  // Turning a synced folder off ends its sync.
  HostSnapshot synced = Sample::snapshot(model::Persona::syncedWithTeams);
  synced = apply(A{A::setServed{.folderID = "velmora", .on = false}}, std::move(synced));
  EXPECT_FALSE(Find(synced, "velmora").served);
  EXPECT_FALSE(Find(synced, "velmora").synced);
}

TEST(SampleReducer, SyncSwitchNeedsEverything) {
  const HostSnapshot synced = Sample::snapshot(model::Persona::syncedWithTeams);
  HostSnapshot off = apply(A{A::setSynced{.folderID = "design-team", .on = false}}, synced);
  EXPECT_FALSE(Find(off, "design-team").synced);
  EXPECT_TRUE(Find(apply(A{A::setSynced{.folderID = "design-team", .on = true}}, off), "design-team").synced);

  HostSnapshot viewer = off;
  viewer.folders[3].becameViewer = true;
  HostSnapshot missing = off;
  missing.folders[3].missingOnDisk = true;
  HostSnapshot notServed = off;
  notServed.folders[3].served = false;
  HostSnapshot offline = off;
  offline.sync.connected = false;
  for (const HostSnapshot* s : {&viewer, &missing, &notServed, &offline}) {
    EXPECT_EQ(apply(A{A::setSynced{.folderID = "design-team", .on = true}}, *s), *s);
  }
  EXPECT_EQ(apply(A{A::setSynced{.folderID = "notes", .on = true}}, synced), synced);  // local
  EXPECT_EQ(apply(A{A::setSynced{.folderID = "nowhere", .on = true}}, synced), synced);
}

TEST(SampleReducer, StopTrustingAndMerging) {
  HostSnapshot s = Sample::snapshot(model::Persona::trustedFolder);
  s.waiting.push_back({.id = "w-journal", .subjectID = "journal"});
  const HostSnapshot merged = apply(A{A::mergeIntoParent{.folderID = "journal"}}, s);
  EXPECT_EQ(Find(merged, "notes").documentCount, 10);
  EXPECT_EQ(merged.folders.size(), 2u);
  EXPECT_EQ(merged.waiting.back().subjectID, "notes");
  EXPECT_EQ(apply(A{A::mergeIntoParent{.folderID = "notes"}}, s), s);  // top level

  const HostSnapshot stopped = apply(A{A::stopTrusting{.folderID = "notes"}}, merged);
  EXPECT_EQ(stopped.folders.size(), 1u);
  EXPECT_FALSE(stopped.folders[0].parentID);
  EXPECT_EQ(stopped.waiting.size(), 1u);  // w-notes' item went with it; w-req-todo stays
  EXPECT_EQ(apply(A{A::stopTrusting{.folderID = "gone"}}, s), s);

  HostSnapshot team = Sample::snapshot(model::Persona::syncedWithTeams);
  team = apply(A{A::setUpTeamFolder{.folderID = "marketing", .path = "~/ignored"}}, std::move(team));
  EXPECT_EQ(Find(team, "marketing").path, "~/corvanta/Marketing");
  EXPECT_TRUE(Find(team, "marketing").onThisMac);
  EXPECT_TRUE(Find(team, "marketing").synced);
  EXPECT_EQ(apply(A{A::setUpTeamFolder{.folderID = "design-team"}}, team), team);  // on this computer already
}

TEST(SampleReducer, ConnectDisconnectAndMoving) {
  HostSnapshot s = Sample::common();
  s.waiting.push_back({.id = "k", .kind = model::WaitingItem::Kind::syncKeyRefused});
  s = apply(A{A::connect{.username = "other", .key = "x"}}, std::move(s));
  s = apply(A{A::connectSample{}}, std::move(s));
  EXPECT_TRUE(s.sync.connected);
  EXPECT_EQ(s.sync.username, "velmora");
  EXPECT_EQ(s.sync.keySuffix, Sample::keySuffix());
  EXPECT_EQ(s.sync.lastFinished, "just now");
  EXPECT_TRUE(s.waiting.empty());
  ASSERT_EQ(s.folders.size(), 1u);
  EXPECT_EQ(s.folders[0].documentCount, 31);
  EXPECT_TRUE(s.folders[0].synced);

  s = apply(A{A::disconnect{}}, std::move(s));
  EXPECT_EQ(s.sync, model::SyncState{});
  ASSERT_EQ(s.folders.size(), 1u);
  EXPECT_FALSE(s.folders[0].synced);
  s = apply(A{A::connect{}}, std::move(s));
  EXPECT_EQ(s.folders.size(), 1u);
  EXPECT_FALSE(s.folders[0].synced);
  EXPECT_EQ(apply(A{A::setSyncPaused{true}}, Sample::common()), Sample::common());
  EXPECT_TRUE(apply(A{A::setSyncPaused{true}}, s).sync.paused);

  const HostSnapshot local = Sample::snapshot(model::Persona::localUser);
  const HostSnapshot none = apply(A{A::moveFromLocal{}}, local);
  EXPECT_FALSE(none.localMoveOffer);
  HostSnapshot expect = local;
  expect.localMoveOffer = false;
  EXPECT_EQ(none, expect);
  EXPECT_EQ(apply(A{A::moveFromLocal{{"velmora"}}}, none), none);  // the offer is gone

  const HostSnapshot moved = apply(A{A::moveFromLocal{{"design-team", "velmora", "unknown"}}}, local);
  ASSERT_EQ(moved.folders.size(), 2u);
  EXPECT_EQ(moved.folders[0].id, "design-team");
  EXPECT_EQ(moved.waiting.size(), 2u);  // the two conflicts come along
  EXPECT_TRUE(moved.sync.connected);
  EXPECT_EQ(moved.sync.fullName, Sample::fullName);
  EXPECT_EQ(moved.moveFolders, local.moveFolders);
  EXPECT_FALSE(apply(A{A::quitLocal{}}, local).moveBlockers.localRunning);
}

}  // namespace
}  // namespace fernwick::app::preview
