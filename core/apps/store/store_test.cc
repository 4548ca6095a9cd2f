#include "core/apps/store/store.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>

#include <gtest/gtest.h>

#include "core/apps/store/store_files.h"
#include "core/apps/store/store_text.h"
#include "core/shared/json_extras/versioned.h"
#include "core/system/platform/download_mark.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::pageapps {
namespace {

constexpr const char* kStoreApp = "0123456789abcdef";
constexpr const char* kStorePage = "<html documentid=\"page-1\"><body><script>go()</script></body></html>";

class StoreTest : public ::testing::Test {
 protected:
  std::string Apps(std::string_view name = "") const { return dir_.Sub(std::string("apps/") + std::string(name)); }
  void WriteApps(std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::MkdirAll(Apps()));
    ASSERT_TRUE(base::WriteFile(Apps(name), text));
  }
  std::unique_ptr<Store> Open(SeenLookup seen = nullptr) {
    auto s = Store::Open(dir_.path(), std::move(seen));
    EXPECT_TRUE(s) << s.error().message();
    return s ? std::move(*s) : nullptr;
  }
  json::Value File() {
    auto text = base::ReadFile(Apps(kStoreFile));
    EXPECT_TRUE(text);
    return json::Read(text.value_or("null")).value_or(json::Value());
  }
  static Record App(std::string id, std::string name) {
    Record r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.owner = "yours";
    return r;
  }
  base::ScopedTempDir dir_;
};

TEST_F(StoreTest, NoFilesGiveAnEmptyStoreAndWriteNothing) {
  auto s = Open();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->List().empty());
  EXPECT_FALSE(base::Exists(Apps(kStoreFile)));
}

TEST_F(StoreTest, UnknownKeysSurviveAPut) {
  WriteApps(kStoreFile, R"({"version":2,"minReader":2,"later":{"x":[1,2.50]},
    "apps":[{"id":"0123456789abcdef","name":"One","owner":"yours","installedAt":"2024-05-01T10:00:00.5+02:00",
             "tint":"blue","code":{"accepted":["c1"],"future":true}}]})");
  auto s = Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Put(App("1111111111111111", "Two")));
  json::Value f = File();
  EXPECT_EQ(json::Write(f["later"]).value(), R"({"x":[1,2.50]})");
  const json::Value& one = f["apps"][0];
  EXPECT_EQ(one["tint"].StringOr(""), "blue");
  EXPECT_TRUE(one["code"]["future"].BoolOr(false));
  EXPECT_EQ(one["code"]["accepted"][0].StringOr(""), "c1");
  EXPECT_EQ(one["installedAt"].StringOr(""), "2024-05-01T10:00:00.5+02:00");
  EXPECT_EQ(f["apps"][1]["id"].StringOr(""), "1111111111111111");
  EXPECT_EQ(f["version"].IntOr(0), 2);
  EXPECT_EQ(f["minReader"].IntOr(0), 2);
}

TEST_F(StoreTest, OnlyInstallIDsAreKept) {
  WriteApps(kStoreFile, R"({"version":2,"minReader":2,"apps":[
    {"id":"0123456789ABCDEF","name":"Upper"},{"id":"0123456789abcdef","name":"Lower"}]})");
  auto s = Open();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->List().size(), 1u);
  EXPECT_EQ(s->List()[0].name, "Lower");
  for (std::string id : {"0123456789ABCDEF", "0123456789abcde", ""}) {
    auto st = s->Put(App(id, "Bad"));
    ASSERT_FALSE(st) << id;
    EXPECT_EQ(st.error().message(), "pageapps: bad id \"" + id + "\"");
  }
  EXPECT_EQ(File()["apps"].array().size(), 2u);  // the refused puts wrote nothing
}

TEST_F(StoreTest, ListsByNameIgnoringCase) {
  auto s = Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Put(App("0000000000000001", "cherry")));
  ASSERT_TRUE(s->Put(App("0000000000000002", "Banana")));
  ASSERT_TRUE(s->Put(App("0000000000000003", "apple")));
  std::vector<std::string> names;
  for (const Record& r : s->List()) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "Banana", "cherry"}));
  names.clear();
  for (const Record& r : s->Matching([](const Record& r) { return r.name != "Banana"; })) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "cherry"}));
  EXPECT_TRUE(s->NameTaken("BANANA", "0000000000000001"));
  EXPECT_FALSE(s->NameTaken("banana", "0000000000000002"));
}

TEST_F(StoreTest, ChangesByID) {
  auto s = Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Put(App(kStoreApp, "One")));
  auto updated = s->Update(kStoreApp, [](Record& r) {
    r.id = "ffffffffffffffff";
    r.name = "Uno";
  });
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->id, kStoreApp);
  EXPECT_EQ(s->Get(kStoreApp)->name, "Uno");
  EXPECT_FALSE(s->Get("ffffffffffffffff"));
  EXPECT_EQ(s->Update("ffffffffffffffff", [](Record&) {}).error().message(), "pageapps: no such app");
  EXPECT_EQ(s->OwnSave("ffffffffffffffff", "c", false).error().message(), "pageapps: no such app");

  // Removing an unknown id writes the file all the same.
  ASSERT_TRUE(base::Remove(Apps(kStoreFile)));
  ASSERT_TRUE(s->Remove("ffffffffffffffff"));
  EXPECT_EQ(File()["apps"].array().size(), 1u);
  ASSERT_TRUE(s->Remove(kStoreApp));
  EXPECT_TRUE(File()["apps"].array().empty());
}

TEST_F(StoreTest, AFailedWriteChangesNeitherFileNorMemory) {
  auto s = Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Put(App(kStoreApp, "One")));
  const std::string before = base::ReadFile(Apps(kStoreFile)).value();
  const uint64_t changes = s->Changes();
  for (base::WriteStep step : {base::WriteStep::kWrite, base::WriteStep::kRename}) {
    s->SetFaultHookForTesting([step](base::WriteStep at) -> base::Status {
      if (at == step) return base::Fail("injected");
      return base::Ok();
    });
    EXPECT_FALSE(s->Put(App("1111111111111111", "Two")));
    EXPECT_FALSE(s->Claim(kStoreApp));
    EXPECT_FALSE(s->OwnSave(kStoreApp, "c9", false));
    EXPECT_EQ(s->List().size(), 1u);
    EXPECT_TRUE(s->Get(kStoreApp)->code.accepted.empty());
    EXPECT_EQ(base::ReadFile(Apps(kStoreFile)).value(), before);
    EXPECT_EQ(s->Changes(), changes);
  }
  // Every write syncs the folder after its rename.
  std::vector<base::WriteStep> steps;
  s->SetFaultHookForTesting([&](base::WriteStep at) {
    steps.push_back(at);
    return base::Ok();
  });
  ASSERT_TRUE(s->Put(App("1111111111111111", "Two")));
  EXPECT_GT(s->Changes(), changes);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), base::WriteStep::kSyncDir);
  struct stat st {};
  ASSERT_EQ(::stat(Apps(kStoreFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(Apps().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StoreTest, CodeReportsWriteOnlyWhatChanged) {
  auto s = Open();
  ASSERT_TRUE(s);
  Record r = App(kStoreApp, "One");
  r.owner = "elsewhere";
  r.code.accepted = {"c1"};
  r.code.ran = {"git"};
  ASSERT_TRUE(s->Put(r));
  // Any write now fails: the reports that change nothing do not write.
  s->SetFaultHookForTesting([](base::WriteStep) -> base::Status { return base::Fail("injected"); });
  auto pending = s->OwnSave(kStoreApp, "c1", false);
  ASSERT_TRUE(pending);
  EXPECT_FALSE(*pending);
  EXPECT_TRUE(s->OutsideEdit(kStoreApp, "c1", "", false, std::nullopt));
  auto first = s->NoteRun(kStoreApp, "git");
  ASSERT_TRUE(first);
  EXPECT_FALSE(*first);
  EXPECT_FALSE(s->AcceptCode(kStoreApp, "c1", "", std::nullopt));  // always writes
  s->SetFaultHookForTesting(nullptr);
  // New code of an app from elsewhere waits, and is written.
  pending = s->OwnSave(kStoreApp, "c2", false);
  ASSERT_TRUE(pending);
  EXPECT_TRUE(*pending);
  auto reopened = Open();
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->Get(kStoreApp)->code.pending, "c2");
}

TEST_F(StoreTest, AFileOfANewerReaderIsLeftAsItWas) {
  const std::string text = R"({"version":3,"minReader":3,"apps":[]})";
  WriteApps(kStoreFile, text);
  auto s = Store::Open(dir_.path());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "pageapps: " + Apps(kStoreFile) +
                                     ": jsonkeep: written by a newer Fernwick: it needs a reader of version 3, "
                                     "and this one reads version 2");
  EXPECT_EQ(base::ReadFile(Apps(kStoreFile)).value(), text);
  WriteApps(kStoreFile, "{\"version\":2,\"apps\":[");
  EXPECT_FALSE(Store::Open(dir_.path()));
}

TEST_F(StoreTest, LeftoversOfAnInterruptedWriteGoAtOpening) {
  WriteApps(".installed-v2.json.0123456789abcdef", "{\"half");
  ASSERT_TRUE(Open());
  EXPECT_FALSE(base::Exists(Apps(".installed-v2.json.0123456789abcdef")));
}

TEST_F(StoreTest, ClaimMakesTheAppThePersonsOwn) {
  auto s = Open();
  ASSERT_TRUE(s);
  Record r = App(kStoreApp, "One");
  r.owner = "elsewhere";
  r.code.accepted = {"c1"};
  r.code.pending = "c2";
  r.code.reach = {"https://a.example"};
  ASSERT_TRUE(s->Put(r));
  ASSERT_TRUE(s->Claim(kStoreApp));
  Record got = *s->Get(kStoreApp);
  EXPECT_EQ(got.owner, "yours");
  EXPECT_TRUE(got.claimed);
  EXPECT_EQ(got.code.accepted, (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(got.code.pending, "");
  EXPECT_TRUE(got.code.reach.empty());
  EXPECT_EQ(s->Claim("ffffffffffffffff").error().message(), "pageapps: no such app");
}

TEST_F(StoreTest, LocatingAFileThatIsNotTheDocument) {
  auto s = Open();
  ASSERT_TRUE(s);
  Record r = App(kStoreApp, "One");
  r.owner = "elsewhere";
  r.document_id = "page-1";
  r.mark = "m0";
  r.bookmark = "old-bookmark";
  r.code.accepted = {"c1"};
  r.code.edited = true;
  r.code.ran = {"git"};
  ASSERT_TRUE(s->Put(r));
  struct Case {
    std::string what;
    Pick pick;
    bool same;
  } cases[] = {
      {"same page id, same mark", {.path = "/d/a.html", .document_id = "page-1", .mark = "m0"}, true},
      {"accepted code, no page id", {.path = "/d/a.html", .code = "c1"}, true},
      {"same page id, another mark", {.path = "/d/b.html", .document_id = "page-1", .code = "c7",
        .owner = "elsewhere", .mark = "m1", .reach = {"https://x.example"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(s->Put(r));
    int drops = 0;
    auto got = s->Locate(kStoreApp, [&]() -> base::Result<std::vector<std::string>> {
      ++drops;
      return std::vector<std::string>{"files"};
    }, c.pick);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->same, c.same);
    EXPECT_EQ(drops, c.same ? 0 : 1);
    Record now = *s->Get(kStoreApp);
    EXPECT_EQ(now.document_path, c.pick.path);
    EXPECT_EQ(now.document_id, c.pick.document_id);
    EXPECT_EQ(now.bookmark, "old-bookmark");  // the pick carried none
    if (c.same) {
      EXPECT_EQ(now.code, r.code);
      EXPECT_EQ(now.mark, "m0");
    } else {
      EXPECT_EQ(got->dropped, (std::vector<std::string>{"files"}));
      EXPECT_EQ(now.mark, "m1");
      EXPECT_EQ(now.code.accepted, (std::vector<std::string>{"c7"}));
      EXPECT_FALSE(now.code.edited);
      EXPECT_TRUE(now.code.ran.empty());
      EXPECT_EQ(now.code.reach, (std::vector<std::string>{"https://x.example"}));
    }
  }
  // A failed drop writes nothing.
  ASSERT_TRUE(s->Put(r));
  auto failed = s->Locate(kStoreApp, []() -> base::Result<std::vector<std::string>> { return base::Fail("no"); },
                          cases[2].pick);
  EXPECT_FALSE(failed);
  EXPECT_EQ(*s->Get(kStoreApp), r);
}

TEST_F(StoreTest, DocumentsAndServices) {
  auto s = Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(base::MkdirAll(dir_.Sub("Launchers/One.app")));
  Record gone = App("0000000000000001", "Gone");
  gone.document_path = dir_.Sub("doc.html");
  gone.launcher_path = dir_.Sub("Launchers/Gone.app");
  Record one = App("0000000000000002", "One");
  one.document_path = dir_.Sub("doc.html");
  one.launcher_path = dir_.Sub("Launchers/One.app");
  Record svc = App("0000000000000003", "Svc");
  svc.windowless = true;
  svc.service_name = "Weather";
  svc.document_path = dir_.Sub("svc.html");
  for (const Record& r : {gone, one, svc}) ASSERT_TRUE(s->Put(r));
  EXPECT_EQ(s->ForDocument(dir_.Sub("doc.html"))->id, one.id);
  EXPECT_EQ(s->ForDocument(dir_.Sub("DOC.html"))->id, one.id);  // neither spelling exists
  EXPECT_EQ(s->ForDocument(dir_.Sub("svc.html"))->id, svc.id);
  EXPECT_FALSE(s->ForDocument(dir_.Sub("other.html")));
  EXPECT_EQ(s->ByServiceName("weather")->id, svc.id);
  EXPECT_FALSE(s->ServiceNameTaken("WEATHER", svc.id));
  EXPECT_TRUE(s->Get(svc.id)->IsService());
  // Every record of a document or an address, in store order, live or not.
  auto docs = s->WithDocument(dir_.Sub("doc.html"));
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].id, gone.id);
  ASSERT_TRUE(s->Update(one.id, [](Record& r) { r.address = "fernwick-dawn"; }));
  EXPECT_TRUE(s->AddressTaken("FERNWICK-Dawn"));
  EXPECT_FALSE(s->AddressTaken(""));
  EXPECT_FALSE(s->AddressTaken("fernwick-dusk"));
  ASSERT_EQ(s->WithAddress("Fernwick-Dawn").size(), 1u);
  EXPECT_EQ(s->WithAddress("fernwick-dawn")[0].id, one.id);
  EXPECT_TRUE(s->WithAddress("").empty());
}

class Migration : public StoreTest {
 protected:
  std::string Doc(std::string_view name, std::string_view text = kStorePage) {
    std::string p = dir_.Sub(std::string(name));
    EXPECT_TRUE(base::WriteFile(p, text));
    return p;
  }
};

TEST_F(Migration, TheFirstOpeningTakesOverOneRecordPerID) {
  std::string doc = Doc("a.html");
  WriteApps(kStoreV1File, R"({"version":1,"apps":[
    {"id":"0123456789abcdef","name":"First","documentPath":")" + doc + R"(","origin":"mine",
     "installedAt":"2023-01-02T03:04:05Z"},
    {"id":"0123456789abcdef","name":"Second"},
    {"id":"0123456789abcde","name":"Short"}]})");
  auto s = Open();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Added(), (std::vector<std::string>{kStoreApp}));
  json::Value f = File();
  EXPECT_EQ(f["version"].IntOr(0), 2);
  EXPECT_EQ(f["minReader"].IntOr(0), 2);
  ASSERT_EQ(f["apps"].array().size(), 1u);
  Record r = *s->Get(kStoreApp);
  EXPECT_EQ(r.name, "First");
  EXPECT_EQ(r.owner, "yours");
  EXPECT_FALSE(r.claimed);
  EXPECT_EQ(FormatStamp(r.installed_at), "2023-01-02T03:04:05Z");
  EXPECT_EQ(r.code.accepted, (std::vector<std::string>{codeset::Of(kStorePage)->HashV2}));
  EXPECT_TRUE(base::Exists(Apps(kStoreV1File)));  // never removed
}

TEST_F(Migration, AnEmptyVersionOneFileStillWritesTheStore) {
  WriteApps(kStoreV1File, R"({"version":1,"apps":[]})");
  ASSERT_TRUE(Open());
  EXPECT_TRUE(File()["apps"].IsArray());
  EXPECT_TRUE(File()["apps"].array().empty());
}

TEST_F(Migration, TheOwnerOfATakenOverApp) {
  std::string marked = Doc("marked.html"), downloaded = Doc("downloaded.html"), plain = Doc("plain.html");
  const char* url = "https://example.com/marked.html";
  if (::setxattr(marked.c_str(), platform::kOriginAttr, url, std::strlen(url), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  WriteApps(kStoreV1File, R"({"version":1,"apps":[
    {"id":"0000000000000001","documentPath":")" + marked + R"(","origin":"mine"},
    {"id":"0000000000000002","documentPath":")" + marked + R"("},
    {"id":"0000000000000003","documentPath":")" + downloaded + R"(","origin":"mine"},
    {"id":"0000000000000004","documentPath":")" + downloaded + R"("},
    {"id":"0000000000000005","documentPath":")" + plain + R"("},
    {"id":"0000000000000006","documentPath":")" + dir_.Sub("missing.html") + R"(","origin":"mine"}]})");
  auto s = Open([&](const std::string& path) { return tier::SeenRecord{.path = path, .downloaded = path == downloaded}; });
  ASSERT_TRUE(s);
  const std::string digest = platform::MarkDigest(marked).value();
  ASSERT_FALSE(digest.empty());
  struct Case {
    std::string id, owner;
    bool claimed;
    std::string mark;
  } cases[] = {
      {"0000000000000001", "yours", true, digest},
      {"0000000000000002", "elsewhere", false, digest},
      {"0000000000000003", "yours", true, ""},
      {"0000000000000004", "elsewhere", false, ""},
      {"0000000000000005", "yours", false, ""},
      {"0000000000000006", "yours", false, ""},  // the decision failed: the person had said so
  };
  for (const Case& c : cases) {
    auto r = s->Get(c.id);
    ASSERT_TRUE(r) << c.id;
    EXPECT_EQ(r->owner, c.owner) << c.id;
    EXPECT_EQ(r->claimed, c.claimed) << c.id;
    EXPECT_EQ(r->mark, c.mark) << c.id;
  }
  EXPECT_TRUE(s->Get("0000000000000006")->code.accepted.empty());
}

TEST_F(Migration, ALaterOpeningTakesOverOnlyAppsWhoseLauncherIsThere) {
  WriteApps(kStoreFile, R"({"version":2,"minReader":2,"apps":[{"id":"0123456789abcdef","name":"Kept"}]})");
  ASSERT_TRUE(base::MkdirAll(dir_.Sub("New.app")));
  WriteApps(kStoreV1File, R"({"version":1,"apps":[
    {"id":"0123456789abcdef","name":"Old copy","launcherPath":")" + dir_.Sub("New.app") + R"("},
    {"id":"0000000000000001","name":"Launched","launcherPath":")" + dir_.Sub("New.app") + R"("},
    {"id":"0000000000000002","name":"No launcher","launcherPath":")" + dir_.Sub("Gone.app") + R"("}]})");
  auto s = Open();
  ASSERT_TRUE(s);
  std::vector<std::string> names;
  for (const Record& r : s->List()) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Kept", "Launched"}));
  EXPECT_EQ(s->Added(), (std::vector<std::string>{"0000000000000001"}));

  // A version-1 file that does not parse fails only a first opening.
  WriteApps(kStoreV1File, "{\"version\":1,");
  EXPECT_TRUE(Store::Open(dir_.path()));
  ASSERT_TRUE(base::Remove(Apps(kStoreFile)));
  auto first = Store::Open(dir_.path());
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().message().starts_with("pageapps: " + Apps(kStoreV1File) + ": ")) << first.error().message();
  WriteApps(kStoreV1File, R"({"version":3,"apps":[]})");
  EXPECT_EQ(Store::Open(dir_.path()).error().message(), "pageapps: " + Apps(kStoreV1File) + " has version 3, want 1");
}


TEST(StoreText, TheFileIsWhatTheVersionedWriterWrites) {
  Record full;
  full.id = "0123456789abcdef";
  full.name = "A <b> & \"c\"";
  full.installed_at = Stamp::UTC(base::FromUnixNanos(1700000000123456789));
  full.bookmark = std::string("\0\1bm", 4);
  full.owner = "elsewhere";
  full.code.accepted = {"c1", "c2"};
  full.code.extra["future"] = json::Value(true);
  full.provides = json::Read(R"({"name":"Weather","ops":["get"]})").value();
  full.extra["tint"] = json::Read("[1, 2.50, {}]").value();
  Record bare;
  bare.id = "1111111111111111";
  jsonkeep::Extra none, some;
  some["aaa"] = json::Value("first");
  some["later"] = json::Read(R"({"x": [], "y": {"z": 1e400}})").value();
  some["zzz"] = json::Value(false);
  for (const jsonkeep::Extra* extra : {&none, &some}) {
    for (const std::vector<Record>& apps : {std::vector<Record>{}, std::vector<Record>{full, bare}}) {
      std::vector<std::string> texts;
      for (const Record& r : apps) texts.push_back(RecordText(r).value());
      auto got = StoreText(std::vector<std::string_view>(texts.begin(), texts.end()), *extra);
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, jsonkeep::Write(StoreFile{apps}, 2, 2, *extra).value());
    }
  }
}

}  // namespace
}  // namespace fernwick::pageapps
