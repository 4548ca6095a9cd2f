#include <gtest/gtest.h>

#include <unordered_set>

#include "lib/base/file_util.h"
#include "core/system/config/config.h"
#include "core/system/config/config_testing.h"

namespace fernwick::config {
namespace {

using testing::FakeIdentity;
using testing::TempConfig;

bool IsFolderID(const std::string& id) {
  return id.size() == 16 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(ServedName, Rule) {
  const struct {
    std::string name;
    bool ok;
  } cases[] = {
      {"a", true},
      {"7", true},
      {std::string(40, 'x'), true},
      {"my-site", true},
      {"a--b", true},
      {"", false},
      {"-a", false},
      {"a-", false},
      {"Abc", false},
      {"a_b", false},
      {"a.b", false},
      {std::string(41, 'x'), false},
      {"www", false},
      {"dashboard", false},
      {"fernwick", false},
      {"api", false},
  };
  for (const auto& c : cases) {
    auto st = ValidServedName(c.name);
    EXPECT_EQ(st.has_value(), c.ok) << c.name;
    if (!st) {
      EXPECT_EQ(st.error().message(), "served-name-invalid");
      EXPECT_TRUE(st.error().Is(kServedNameInvalid));
    }
  }
}

TEST(ServedFolders, NameChecksRunInvalidTakenRetired) {
  TempConfig t;
  // "blog" is served and also retired (an edited file).
  t.Write(R"({"servedFolders": [{"id": "00000000000000aa", "name": "blog", "path": "/srv/blog", "serving": true}],
              "retiredServedNames": ["blog", "old"]})");
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_TRUE(c.ServedNameAvailable("Blog").error().Is(kServedNameInvalid));
  EXPECT_TRUE(c.ServedNameAvailable("blog").error().Is(kServedNameTaken));
  EXPECT_TRUE(c.ServedNameAvailable("old").error().Is(kServedNameRetired));
  EXPECT_TRUE(c.ServedNameAvailable("new"));
  // A taken name wins over an already-served path, whatever the path.
  EXPECT_TRUE(c.AddServedFolder("/srv/blog", "", "blog").error().Is(kServedNameTaken));
  EXPECT_TRUE(c.AddServedFolder("/srv/blog", "", "free").error().Is(kAlreadyServed));
}

// A batch answers, and leaves the record, as the same asks made one by one.
TEST(ServedFolders, BatchAddAnswersAsOneByOne) {
  const std::string file = R"({"servedFolders": [{"id": "00000000000000aa", "name": "blog", "path": "/srv/blog", "serving": true}],
      "workspaceFolders": [{"id": "00000000000000ab", "path": "/p/old"}],
      "retiredServedNames": ["gone"]})";
  const std::vector<Config::ServedFolderAsk> asks = {
      {"/p/old", "i-old", "old"},   // trusted already: keeps its id
      {"/p/new", "i-new", "new"},   // trusted with a new id
      {"/p/dup", "", "new"},        // a name the batch took
      {"/p/new", "", "again"},      // a path the batch served
      {"/srv/blog", "", "free"},    // served before
      {"/p/x", "", "gone"},         // retired
      {"/p/y", "", "Bad_Name"},     // invalid
  };
  TempConfig one, many;
  one.Write(file);
  many.Write(file);
  Loaded a = one.Load(), b = many.Load();
  std::vector<std::string> want, got;
  auto text = [](const base::Result<ServedFolder>& r) {
    return r ? r->Name + " " + r->Path + " " + (r->ID.size() == 16 ? "id" : "no-id") : r.error().message();
  };
  for (const auto& ask : asks) want.push_back(text(a.config->AddServedFolder(ask.path, ask.identity, ask.name)));
  for (const auto& r : b.config->AddServedFolders(asks)) got.push_back(text(r));
  EXPECT_EQ(got, want);
  auto paths = [](Config& c) {
    std::vector<std::string> out;
    for (const auto& t : c.TrustedFolderList()) out.push_back(t.Path + (t.Path == "/p/old" ? " " + t.ID : ""));
    for (const auto& s : c.ServedFolderList()) out.push_back(s.Name + " " + s.Path);
    return out;
  };
  EXPECT_EQ(paths(*b.config), paths(*a.config));
  EXPECT_EQ(b.config->UnavailableServedNames(), (std::unordered_set<std::string>{"blog", "gone", "old", "new"}));
}

TEST(ServedFolders, AddSharesTheTrustedFolderID) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;

  // A new path: both records with one new id.
  auto s = c.AddServedFolder("/p/new", "ident-new", "new");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_TRUE(IsFolderID(s->ID));
  EXPECT_TRUE(s->Serving);
  auto trusted = c.TrustedFolderList();
  ASSERT_EQ(trusted.size(), 1u);
  EXPECT_EQ(trusted[0], (TrustedFolder{s->ID, "/p/new", "ident-new", false}));

  // A path already trusted keeps its id.
  ASSERT_TRUE(c.TrustFolderWithID("/p/old", "", "00000000000000ab"));
  auto s2 = c.AddServedFolder("/p/old", "", "old");
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->ID, "00000000000000ab");
  EXPECT_EQ(c.TrustedFolderList().size(), 2u);

  // A trusted folder without an id gets one drawn first.
  t.random_fails = true;
  EXPECT_TRUE(c.AddTrustedFolder("/p/noid", ""));
  EXPECT_EQ(c.TrustedFolderList().back().ID, "");
  auto s3 = c.AddServedFolder("/p/noid", "", "noid");
  ASSERT_FALSE(s3);
  EXPECT_TRUE(s3.error().message().starts_with("cannot generate served folder id: cannot generate folder id"))
      << s3.error().message();
  t.random_fails = false;
  auto s4 = c.AddServedFolder("/p/noid", "", "noid");
  ASSERT_TRUE(s4);
  EXPECT_TRUE(IsFolderID(s4->ID));
  EXPECT_EQ(c.TrustedFolderList().back().ID, s4->ID);
}

TEST(ServedFolders, RemoveRetiresTheNameOnce) {
  TempConfig t;
  t.Write(R"({"servedFolders": [{"id": "00000000000000aa", "name": "blog", "path": "/srv/blog", "serving": true}],
              "retiredServedNames": ["blog"]})");
  Loaded l = t.Load();
  Config& c = *l.config;
  auto removed = c.RemoveServedFolder("00000000000000aa");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->Name, "blog");
  EXPECT_EQ(c.Snapshot().RetiredServedNames, std::vector<std::string>{"blog"});
  EXPECT_EQ(c.TrustedFolderList().size(), 1u);  // the trusted folder stays
  EXPECT_FALSE(c.RemoveServedFolder("00000000000000aa"));
}

TEST(ServedFolders, SetServingAndRelinkKeepIDAndName) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  auto s = *c.AddServedFolder("/a", "i1", "site");
  EXPECT_TRUE(c.SetServing(s.ID, false));
  EXPECT_FALSE(c.SetServing("0000000000000000", false));
  auto before = c.RelinkServedFolder(s.ID, "/b", "i2");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->Path, "/a");
  EXPECT_EQ(*c.ServedFolderByID(s.ID), (ServedFolder{s.ID, "site", "/b", "i2", false}));
  EXPECT_TRUE(c.ServedFolderByName("site"));
  EXPECT_TRUE(c.ServedFolderForPath("/b"));
  EXPECT_FALSE(c.ServedFolderForPath("/a"));
}

TEST(TrustedFolders, TrustWithIDAndChanges) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  ASSERT_TRUE(c.TrustFolderWithID("/a", "i1", "00000000000000a1"));
  // Same path and id: success without touching the stored identity.
  ASSERT_TRUE(c.TrustFolderWithID("/a", "other", "00000000000000a1"));
  EXPECT_EQ(c.TrustedFolderList()[0].Identity, "i1");
  for (auto [path, id] : {std::pair{"/a", "00000000000000a2"}, std::pair{"/b", "00000000000000a1"}}) {
    auto st = c.TrustFolderWithID(path, "", id);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "the folder id is held by another folder");
  }
  auto served = *c.AddServedFolder("/s", "", "served");
  EXPECT_FALSE(c.TrustFolderWithID("/other", "", served.ID));

  EXPECT_FALSE(c.AddTrustedFolder("/a", "x"));
  EXPECT_EQ(c.SetTrustedIdentity("/a", "i9"), std::optional<std::string>("i1"));
  EXPECT_EQ(c.SetTrustedOwnAddress("/a", true), std::optional<bool>(false));
  EXPECT_EQ(c.SetTrustedOwnAddress("/nope", true), std::nullopt);
  auto before = c.RelinkTrustedFolder("00000000000000a1", "/moved", "i10");
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, (TrustedFolder{"00000000000000a1", "/a", "i9", true}));
  auto removed = c.RemoveTrustedFolder("/moved");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, (TrustedFolder{"00000000000000a1", "/moved", "i10", true}));
  EXPECT_EQ(c.TrustedFolderList().size(), 1u);  // the served folder's
}

TEST(TrustedFolders, PutBackKeepsIDFlagAndPlace) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  for (auto [path, id] : {std::pair{"/a", "00000000000000a1"}, std::pair{"/b", "00000000000000b1"},
                          std::pair{"/c", "00000000000000c1"}}) {
    ASSERT_TRUE(c.TrustFolderWithID(path, "i", id));
  }
  c.SetTrustedOwnAddress("/b", true);
  const auto before = c.TrustedFolderList();
  size_t index = 9;
  auto removed = c.RemoveTrustedFolder("/b", &index);
  ASSERT_TRUE(removed);
  EXPECT_EQ(index, 1u);
  ASSERT_TRUE(c.PutBackTrustedFolder(*removed, index));
  EXPECT_EQ(c.TrustedFolderList(), before);
  // Taken again meanwhile, by path or by id: not put back.
  removed = c.RemoveTrustedFolder("/b", &index);
  ASSERT_TRUE(c.TrustFolderWithID("/b", "", "00000000000000b2"));
  EXPECT_FALSE(c.PutBackTrustedFolder(*removed, index));
  c.RemoveTrustedFolder("/b");
  TrustedFolder same_id = *removed;
  same_id.Path = "/elsewhere";
  ASSERT_TRUE(c.PutBackTrustedFolder(same_id, 99)) << "a shorter list puts it last";
  EXPECT_EQ(c.TrustedFolderList().back(), same_id);
  EXPECT_FALSE(c.PutBackTrustedFolder(*removed, 0));
}

TEST(TeamRecord, CopyAndRestore) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  auto missing = c.CopyTeamRecord();
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->bytes);
  EXPECT_FALSE(missing->marked);
  TeamFolder e{.FolderID = "00000000000000a1", .Path = "/a", .Identity = "i", .Kind = "team", .Key = "k",
               .Since = "2026-01-01T00:00:00Z"};
  ASSERT_TRUE(c.MarkTeamFolder(e));
  auto one = c.CopyTeamRecord();
  ASSERT_TRUE(one && one->bytes && one->marked);
  e.Path = "/b";
  ASSERT_TRUE(c.MarkTeamFolder(e));
  EXPECT_EQ(c.TeamFolderList().size(), 2u);
  ASSERT_TRUE(c.RestoreTeamRecord(*one));
  EXPECT_EQ(*base::ReadFile(c.TeamFoldersPath()), *one->bytes);
  ASSERT_TRUE(c.RestoreTeamRecord(*missing));
  EXPECT_FALSE(base::ReadFile(c.TeamFoldersPath()));
  EXPECT_EQ(c.ScopeOf("/a", nullptr), (Scope{"local", ""})) << "no team record any more";
}

TEST(FolderPasses, LegacyListIsPromotedAndKeepsFoldersThatAreGone) {
  TempConfig t;
  std::string a = t.MakeDir("a");
  std::string b = t.MakeDir("b");
  std::string file = t.Sub("page.html");
  ASSERT_TRUE(base::WriteFile(file, "<p>"));
  const std::string gone = t.Sub("unplugged/Projects");
  t.Write(fmt::format(R"({{"workspaceFolders": [{{"id": "00000000000000a1", "path": "{0}"}}],
                         "trustedFolders": ["{0}", "{1}", "{2}", "{1}", "{3}", ""]}})",
                      a, b, gone, file));
  Loaded l = t.Load(FakeIdentity);
  EXPECT_TRUE(l.result.PromotedLegacy);
  auto list = l.config->TrustedFolderList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (TrustedFolder{"00000000000000a1", a, "id:" + a, false}));  // identity by pass 5
  EXPECT_EQ(list[1].Path, b);
  EXPECT_EQ(list[1].Identity, "id:" + b);
  EXPECT_TRUE(IsFolderID(list[1].ID));  // pass 4
  // The folder that is gone stays trusted, with no identity to match until
  // it is back; the file is no folder and is dropped.
  EXPECT_EQ(list[2].Path, gone);
  EXPECT_EQ(list[2].Identity, "");
  EXPECT_TRUE(IsFolderID(list[2].ID));
  EXPECT_TRUE(l.result.AssignedFolderIDs);
  EXPECT_TRUE(l.result.PinnedIdentities);
  EXPECT_TRUE(l.config->Snapshot().LegacyTrusted.empty());

  // Written back, the record keeps it among the trusted folders.
  ASSERT_TRUE(l.config->Save());
  Loaded again = t.Load(FakeIdentity);
  EXPECT_FALSE(again.result.PromotedLegacy);
  auto kept = again.config->TrustedFolderList();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[2], list[2]);
}

TEST(FolderPasses, RepeatsByPathOrByObjectOnDiskAreDropped) {
  TempConfig t;
  std::string real = t.MakeDir("real");
  std::string link = t.Sub("link");
  ASSERT_TRUE(base::Symlink(real, link));
  t.Write(fmt::format(R"({{"workspaceFolders": [
      {{"id": "00000000000000a1", "path": "{0}"}},
      {{"id": "00000000000000a2", "path": "{1}", "ownAddress": true}},
      {{"id": "00000000000000a3", "path": "/gone"}},
      {{"id": "00000000000000a4", "path": "/gone"}},
      {{"id": "00000000000000a5", "path": "/gone2"}}]}})",
                      link, real));
  Loaded l = t.Load();
  auto list = l.config->TrustedFolderList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Path, link);
  EXPECT_EQ(list[1].ID, "00000000000000a3");
  EXPECT_EQ(list[2].ID, "00000000000000a5");
  EXPECT_FALSE(l.result.AssignedFolderIDs);
}

TEST(FolderPasses, ServedFoldersAreSanitizedAndTrusted) {
  TempConfig t;
  t.Write(R"({
    "workspaceFolders": [{"id": "BAD", "path": "/noid"}, {"path": "/plain"}, {"id": "00000000000000f1", "path": "/dup"},
                         {"id": "00000000000000f1", "path": "/dup2"}],
    "servedFolders": [
      {"id": "", "name": "noid", "path": "/noid", "serving": true},
      {"id": "00000000000000b1", "name": "ok", "path": "/ok", "identity": "i-ok", "serving": true},
      {"id": "00000000000000b1", "name": "sameid", "path": "/x1", "serving": true},
      {"id": "00000000000000b2", "name": "ok", "path": "/x2", "serving": true},
      {"id": "00000000000000b3", "name": "samepath", "path": "/ok", "serving": true},
      {"id": "00000000000000b4", "name": "www", "path": "/x3", "serving": true},
      {"id": "00000000000000b5", "name": "empty", "path": "", "serving": true},
      {"id": "00000000000000b6", "name": "plain", "path": "/plain", "serving": false}],
    "retiredServedNames": ["www", "Old Name", "fine", "fine", "a_b"]})");
  Loaded l = t.Load();
  Config& c = *l.config;
  auto served = c.ServedFolderList();
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[0].Name, "ok");
  EXPECT_EQ(served[1].Name, "plain");
  EXPECT_EQ(c.Snapshot().RetiredServedNames, std::vector<std::string>{"fine"});

  auto trusted = c.TrustedFolderList();
  ASSERT_EQ(trusted.size(), 5u);
  // The dropped served folder's trusted folder stays, with a new id since its own was malformed.
  EXPECT_EQ(trusted[0].Path, "/noid");
  EXPECT_TRUE(IsFolderID(trusted[0].ID));
  // A trusted folder at a served folder's path takes the served id.
  EXPECT_EQ(trusted[1].Path, "/plain");
  EXPECT_EQ(trusted[1].ID, "00000000000000b6");
  // Two trusted folders with one well-formed id keep it.
  EXPECT_EQ(trusted[2].ID, "00000000000000f1");
  EXPECT_EQ(trusted[3].ID, "00000000000000f1");
  // The served folder without a trusted folder got one, with its identity.
  EXPECT_EQ(trusted[4], (TrustedFolder{"00000000000000b1", "/ok", "i-ok", false}));
  EXPECT_TRUE(l.result.AssignedFolderIDs);
}

TEST(FolderPasses, WithoutRandomnessMalformedIDsStayAsTheyWere) {
  TempConfig t;
  t.random_fails = true;
  t.Write(R"({"workspaceFolders": [{"id": "BAD", "path": "/a"}]})");
  Loaded l = t.Load();
  EXPECT_EQ(l.config->TrustedFolderList()[0].ID, "BAD");
  EXPECT_FALSE(l.result.AssignedFolderIDs);
}

TEST(FolderPasses, IdentitiesAreFilledOnlyForExistingFoldersWithoutOne) {
  TempConfig t;
  std::string a = t.MakeDir("a");
  std::string b = t.MakeDir("b");
  t.Write(fmt::format(R"({{"workspaceFolders": [
      {{"id": "00000000000000a1", "path": "{}"}},
      {{"id": "00000000000000a2", "path": "{}", "identity": "kept"}},
      {{"id": "00000000000000a3", "path": "/missing"}}]}})",
                      a, b));
  Loaded l = t.Load(FakeIdentity);
  auto list = l.config->TrustedFolderList();
  EXPECT_EQ(list[0].Identity, "id:" + a);
  EXPECT_EQ(list[1].Identity, "kept");
  EXPECT_EQ(list[2].Identity, "");
  EXPECT_TRUE(l.result.PinnedIdentities);
  EXPECT_FALSE(l.result.AssignedFolderIDs);

  // An identity function that cannot read anything pins nothing.
  TempConfig t2;
  t2.Write(fmt::format(R"({{"workspaceFolders": [{{"id": "00000000000000a1", "path": "{}"}}]}})", t2.MakeDir("a")));
  EXPECT_FALSE(t2.Load([](const std::string&) { return std::string(); }).result.PinnedIdentities);
}

}  // namespace
}  // namespace fernwick::config
