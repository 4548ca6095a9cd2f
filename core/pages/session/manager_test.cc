#include "core/pages/session/manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/pages/server/test_support.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"

namespace fernwick::server::session {
namespace {

using testing::CaseFlag;
using testing::TempHome;

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    reg = Manager::New(home.path());
    reg->SetOnChange([this](bool taken) { changes.push_back(taken); });
  }
  // The registration error text of path.
  std::string ErrorOf(std::string_view path, Provenance via = ViaOpened) {
    auto f = reg->Register(path, via);
    return f ? "" : f.error().message();
  }

  CaseFlag flag{false};
  TempHome home;
  std::shared_ptr<Manager> reg;
  std::vector<bool> changes;
};

TEST_F(Registry, RefusesPathsOutsideHomeHiddenOrForbidden) {
  std::string outside = home.Outside("o.html");
  ASSERT_TRUE(base::WriteFile(outside, "x").has_value());
  ASSERT_TRUE(base::Symlink(outside, home.At("link-out.html")).has_value());
  home.Write(".hidden/a.html");
  home.Write("notes/.a.html");
  home.Write("cfg/a.html");
  home.Write("served/a.html");
  reg->SetGuard([&](const std::string& p) { return p.starts_with(home.At("cfg")); });
  reg->SetServedOwner([&](const std::string& p) { return p.starts_with(home.At("served")); });

  const std::string tail = ": " + std::string(kOutsideHomeText);
  EXPECT_EQ(ErrorOf(home.path()), "path " + Q(home.path()) + " is outside home directory" + tail);
  EXPECT_EQ(ErrorOf(home.At("link-out.html")), "path " + Q(outside) + " is outside home directory" + tail);
  EXPECT_EQ(ErrorOf(home.At(".hidden/a.html")), "path " + Q(home.At(".hidden/a.html")) + " contains a hidden component");
  EXPECT_EQ(ErrorOf(home.At("notes/.a.html")), "path " + Q(home.At("notes/.a.html")) + " contains a hidden component");
  EXPECT_EQ(ErrorOf(home.At("cfg/a.html")), "path " + Q(home.At("cfg/a.html")) + " is in a forbidden location");
  EXPECT_EQ(ErrorOf(home.At("served/a.html")), "this file is in a served folder");
  EXPECT_TRUE(reg->Register(home.At("served/a.html"), ViaOpened).error().Is(kCodeServedFolder));
  EXPECT_TRUE(reg->Register(home.path(), ViaOpened).error().Is(kCodeOutsideHome));
  EXPECT_TRUE(ErrorOf(home.At("missing.html")).starts_with("cannot resolve path "));
  EXPECT_TRUE(reg->Registrations().empty());
  EXPECT_TRUE(changes.empty());
}

TEST_F(Registry, RegisteringAgainAddsFlagsAndKeepsToken) {
  std::string doc = home.Write("notes/a.html");
  home.Write("linked/real.html");
  ASSERT_TRUE(base::Symlink(home.At("linked/real.html"), home.At("notes/alias.html")).has_value());

  auto first = reg->Register(doc, ViaTrusted);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ((*first)->Rel(), "notes/a.html");
  EXPECT_EQ((*first)->BaseName(), "a.html");
  EXPECT_EQ(reg->Via(doc), ViaTrusted);
  EXPECT_EQ(changes.size(), 1u);

  auto again = reg->Register(doc, ViaTrusted);  // nothing new: no change call
  EXPECT_EQ(again->get(), first->get());
  EXPECT_EQ(changes.size(), 1u);

  auto opened = reg->Register(doc, ViaOpened);
  EXPECT_EQ(opened->get(), first->get());
  EXPECT_EQ(reg->Via(doc), 3);
  EXPECT_EQ(changes, (std::vector<bool>{false, false}));
  EXPECT_EQ(reg->Lookup((*first)->Token()).get(), first->get());
  EXPECT_EQ(reg->Via(home.At("notes/b.html")), 0);

  auto alias = reg->Register(home.At("notes/alias.html"), ViaOpened);  // registered under the resolved path
  EXPECT_EQ((*alias)->Path(), home.At("linked/real.html"));
  EXPECT_EQ(reg->LookupByPath(home.At("notes/alias.html")), nullptr);
}

TEST_F(Registry, RestoreRegistrationChecksTokenProvenanceAndFile) {
  std::string doc = home.Write("a.html");
  std::string folder = home.Mkdir("folder");
  ASSERT_TRUE(base::Symlink(doc, home.At("link.html")).has_value());
  std::string good = *GenerateToken();
  std::string zero = base::Base64RawURLEncode(std::string(32, '\0'));
  std::string spare = zero.substr(0, 42) + "B";

  struct Case {
    std::string path, token;
    Provenance via;
    std::string want;
  };
  const Case cases[] = {
      {doc, spare, ViaOpened, "restored token for " + Q(doc) + " is malformed"},
      {doc, good, 0, "restored provenance 0 for " + Q(doc) + " is not valid"},
      {doc, good, 4, "restored provenance 4 for " + Q(doc) + " is not valid"},
      {home.At("link.html"), good, ViaOpened, "path " + Q(home.At("link.html")) + " now resolves to " + Q(doc)},
      {folder, good, ViaOpened, "path " + Q(folder) + " is not a regular file"},
  };
  for (const auto& c : cases) {
    auto f = reg->RestoreRegistration(c.path, c.via, c.token);
    ASSERT_FALSE(f) << c.want;
    EXPECT_EQ(f.error().message(), c.want);
  }
  EXPECT_TRUE(reg->Registrations().empty());

  auto f = reg->RestoreRegistration(doc, ViaOpened, good);
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ((*f)->Token(), good);
  EXPECT_EQ(reg->RestoreRegistration(doc, ViaOpened, good)->get(), f->get());
  auto other = reg->RestoreRegistration(doc, ViaOpened, *GenerateToken());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "path " + Q(doc) + " is already registered under another token");
  std::string second = home.Write("b.html");
  auto reused = reg->RestoreRegistration(second, ViaOpened, good);
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error().message(), "token for " + Q(second) + " is already in use");
}

TEST_F(Registry, MoveKeepsStateAndRemembersEarlierPaths) {
  std::string a = home.Write("a/doc.html");
  auto f = *reg->Register(a, ViaOpened);
  std::string token = f->Token();
  f->Lock();
  f->SetHistoryKey("id:1234");
  f->Unlock();

  std::string b = home.At("b/doc.html");
  ASSERT_TRUE(base::MkdirAll(home.At("b")).has_value());
  ASSERT_TRUE(base::Rename(a, b).has_value());
  auto moved = reg->MoveRegistration(a, b);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(moved->get(), f.get());
  EXPECT_EQ(f->Token(), token);
  EXPECT_EQ(f->Path(), b);
  EXPECT_EQ(f->Rel(), "b/doc.html");
  EXPECT_EQ(f->HistoryKey(), "id:1234");
  EXPECT_EQ(reg->LookupByPath(b).get(), f.get());
  EXPECT_EQ(reg->LookupByPath(a), nullptr);
  EXPECT_EQ(f->EarlierPaths(), (std::vector<EarlierPath>{{"a/doc.html", a}}));

  // The old address answers for the document only while nothing is there.
  EXPECT_EQ(reg->LookupByEarlierPath(a).get(), f.get());
  home.Write("a/doc.html", "new");
  EXPECT_EQ(reg->LookupByEarlierPath(a), nullptr);

  auto missing = reg->MoveRegistration(home.At("a/none.html"), b);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(base::kNotExist));
  EXPECT_EQ(missing.error().message(), "file does not exist");

  auto taken = *reg->Register(home.At("a/doc.html"), ViaOpened);
  auto clash = reg->MoveRegistration(b, home.At("a/doc.html"));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message(), "path " + Q(home.At("a/doc.html")) + " is already registered under another token");
  EXPECT_EQ(f->Path(), b);
  EXPECT_NE(taken.get(), f.get());
}

TEST_F(Registry, MoveFindsTheOldPathInOtherLetterCaseOnAnInsensitiveVolume) {
  std::string a = home.Write("Docs/Plan.html");
  auto f = *reg->Register(a, ViaOpened);
  std::string b = home.At("Docs/plan-2.html");
  ASSERT_TRUE(base::Rename(a, b).has_value());
  EXPECT_TRUE(reg->MoveRegistration(home.At("docs/plan.html"), b).error().Is(base::kNotExist));
  CaseFlag insensitive(true);
  auto moved = reg->MoveRegistration(home.At("docs/plan.html"), b);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(moved->get(), f.get());
  EXPECT_EQ(f->EarlierPaths().front().abs, a);
}

TEST_F(Registry, NineMovesKeepTheLastEightEarlierPathsNewestFirst) {
  std::string cur = home.Write("m0.html");
  auto f = *reg->Register(cur, ViaOpened);
  for (int i = 1; i <= 9; ++i) {
    std::string next = home.At("m" + std::to_string(i) + ".html");
    ASSERT_TRUE(base::Rename(cur, next).has_value());
    ASSERT_TRUE(reg->MoveRegistration(cur, next));
    cur = next;
  }
  auto earlier = f->EarlierPaths();
  ASSERT_EQ(earlier.size(), kMaxEarlierPaths);
  for (size_t i = 0; i < earlier.size(); ++i) EXPECT_EQ(earlier[i].rel, "m" + std::to_string(8 - i) + ".html");

  // Moving back to a remembered path drops it from the list.
  std::string back = home.At("m5.html");
  ASSERT_TRUE(base::Rename(cur, back).has_value());
  ASSERT_TRUE(reg->MoveRegistration(cur, back));
  earlier = f->EarlierPaths();
  EXPECT_EQ(earlier.front().rel, "m9.html");
  EXPECT_TRUE(std::none_of(earlier.begin(), earlier.end(), [](const EarlierPath& e) { return e.rel == "m5.html"; }));
}

TEST_F(Registry, UnregisterReleasesTheOpenedFolderUnlessStillNeeded) {
  std::string a = home.Write("docs/a.html");
  std::string b = home.Write("docs/b.html");
  std::string pic = home.Write("docs/pic.png", "png");
  ASSERT_TRUE(reg->Register(a, ViaOpened));
  ASSERT_TRUE(reg->Register(b, ViaOpened));
  EXPECT_TRUE(reg->AssetRoot(pic).found);

  changes.clear();
  EXPECT_TRUE(reg->Unregister(a));
  EXPECT_FALSE(reg->Unregister(a));
  EXPECT_EQ(changes, std::vector<bool>{true});
  EXPECT_TRUE(reg->AssetRoot(pic).found);  // b still holds the folder open
  EXPECT_TRUE(reg->Unregister(b));
  EXPECT_FALSE(reg->AssetRoot(pic).found);

  // A folder that is also granted stays readable after its last document leaves.
  ASSERT_TRUE(reg->Register(a, ViaOpened));
  ASSERT_TRUE(reg->GrantReadRoot(home.At("docs")));
  EXPECT_TRUE(reg->Unregister(a));
  EXPECT_TRUE(reg->AssetRoot(pic).found);
}

TEST_F(Registry, DocumentDirectlyInHomeOpensNoFolder) {
  std::string doc = home.Write("top.html");
  std::string pic = home.Write("pic.png", "png");
  ASSERT_TRUE(reg->Register(doc, ViaOpened));
  EXPECT_FALSE(reg->AssetRoot(pic).found);
  EXPECT_TRUE(reg->TakeSnapshot().granted_roots.empty());
}

TEST_F(Registry, SnapshotRoundTripRestoresTokensFlagsAndGrants) {
  std::string a = home.Write("docs/a.html");
  std::string b = home.Write("trusted/b.html");
  std::string gone = home.Write("docs/gone.html");
  std::string shared = home.Mkdir("shared");
  ASSERT_TRUE(reg->Register(a, ViaOpened));
  ASSERT_TRUE(reg->Register(b, ViaTrusted));
  ASSERT_TRUE(reg->Register(gone, ViaOpened | ViaTrusted));
  ASSERT_TRUE(reg->GrantReadRoot(shared));
  Snapshot snap = reg->TakeSnapshot();
  ASSERT_EQ(snap.registrations.size(), 3u);
  EXPECT_EQ(snap.granted_roots, std::vector<std::string>{shared});
  ASSERT_TRUE(base::Remove(gone).has_value());

  auto restored = Manager::New(home.path());
  auto failures = restored->Restore(snap);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, gone);
  EXPECT_TRUE(failures[0].error.Is(base::kNotExist));

  Snapshot again = restored->TakeSnapshot();
  auto by_path = [](const RestorableRegistration& x, const RestorableRegistration& y) { return x.path < y.path; };
  std::erase_if(snap.registrations, [&](const RestorableRegistration& r) { return r.path == gone; });
  std::sort(snap.registrations.begin(), snap.registrations.end(), by_path);
  std::sort(again.registrations.begin(), again.registrations.end(), by_path);
  EXPECT_EQ(again.registrations, snap.registrations);
  EXPECT_EQ(again.granted_roots, snap.granted_roots);
  EXPECT_EQ(restored->Lookup(snap.registrations[0].token)->Path(), snap.registrations[0].path);
}

TEST_F(Registry, RevokeAllRefusesEverythingAfterwards) {
  std::string doc = home.Write("docs/a.html");
  auto f = *reg->Register(doc, ViaOpened);
  ASSERT_TRUE(reg->GrantReadRoot(home.Mkdir("shared")));
  changes.clear();
  reg->RevokeAll();
  EXPECT_EQ(changes, std::vector<bool>{true});
  EXPECT_EQ(reg->Lookup(f->Token()), nullptr);
  EXPECT_TRUE(reg->TakeSnapshot().registrations.empty());
  EXPECT_TRUE(reg->TakeSnapshot().granted_roots.empty());
  EXPECT_TRUE(reg->ReadGrants().empty());
  auto again = reg->Register(doc, ViaOpened);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kCodeRevoked));
  EXPECT_EQ(again.error().message(), "session manager revoked");
  EXPECT_TRUE(reg->MoveRegistration(doc, doc).error().Is(kCodeRevoked));
  auto grant = reg->GrantReadRoot(home.At("shared"));
  ASSERT_FALSE(grant);
  EXPECT_EQ(grant.error().message(), "cannot open read root " + Q(home.At("shared")) + ": session manager revoked");
  EXPECT_TRUE(grant.error().Is(kCodeRevoked));
  EXPECT_EQ(f->Path(), doc);  // a holder keeps its record
}

TEST_F(Registry, StrangerInFileOnlyModeOpensNoFolder) {
  std::string doc = home.Write("docs/a.html");
  std::string pic = home.Write("docs/pic.png", "png");
  reg->SetFileOnly();
  reg->SetStranger([](const std::string&) { return true; });
  ASSERT_TRUE(reg->Register(doc, ViaOpened));
  EXPECT_FALSE(reg->AssetRoot(pic).found);
  auto other = Manager::New(home.path());
  other->SetFileOnly();
  other->SetStranger([](const std::string&) { return false; });
  ASSERT_TRUE(other->Register(doc, ViaOpened));
  EXPECT_TRUE(other->AssetRoot(pic).found);
}

TEST_F(Registry, MovesAndSavesHoldingTheDocumentLockDoNotDeadlock) {
  std::string a = home.Write("docs/a.html");
  std::string b = home.At("docs/b.html");
  auto f = *reg->Register(a, ViaOpened);
  std::atomic<bool> stop{false};
  std::thread saver([&] {
    // A save holds the document's write lock while it asks the registry.
    while (!stop.load()) {
      std::lock_guard lock(*f);
      (void)reg->Via(f->Path());
      (void)reg->Lookup(f->Token());
      (void)reg->TakeSnapshot();
    }
  });
  std::string from = a, to = b;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(base::Rename(from, to).has_value());
    auto moved = reg->MoveRegistration(from, to);
    ASSERT_TRUE(moved) << moved.error().message();
    std::swap(from, to);
  }
  stop.store(true);
  saver.join();
  EXPECT_EQ(f->Path(), from);
  EXPECT_EQ(reg->LookupByPath(from).get(), f.get());
}

TEST(FileRecord, FingerprintsReceiptsAndHistoryKey) {
  CaseFlag flag(false);
  TempHome home;
  auto reg = Manager::New(home.path());
  std::vector<bool> changes;
  reg->SetOnChange([&](bool taken) { changes.push_back(taken); });
  auto f = *reg->Register(home.Write("a.html"), ViaOpened);
  changes.clear();
  std::lock_guard lock(*f);

  EXPECT_FALSE(f->Observed());
  EXPECT_TRUE(f->NoteFirstObservation("h1"));
  EXPECT_FALSE(f->NoteFirstObservation("h2"));
  EXPECT_EQ(f->LastServerWrite(), "h1");
  f->RecordStableObservation("h1");  // unchanged: no change call
  EXPECT_FALSE(f->ExternalWriteSinceOwnWrite());
  f->RecordStableObservation("h2");
  EXPECT_TRUE(f->ExternalWriteSinceOwnWrite());
  f->RecordServerWrite("h3");
  EXPECT_FALSE(f->ExternalWriteSinceOwnWrite());
  EXPECT_EQ(f->LastStableObservation(), "h3");
  f->NoteExternalWrite("h3");
  EXPECT_FALSE(f->ExternalWriteSinceOwnWrite());
  EXPECT_EQ(changes, (std::vector<bool>{false, false, false}));

  EXPECT_EQ(f->SaveReceiptFor(""), "");
  f->RecordSaveReceipt("", "abc");
  EXPECT_EQ(f->SaveReceiptFor("abc"), "");
  f->RecordSaveReceipt("save-1", "abc");
  EXPECT_EQ(f->SaveReceiptFor("abc"), "save-1");
  EXPECT_EQ(f->SaveReceiptFor("abd"), "");
  f->SetHistoryKey("id:first");
  f->SetHistoryKey("id:second");
  EXPECT_EQ(f->HistoryKey(), "id:first");
}

}  // namespace
}  // namespace fernwick::server::session
