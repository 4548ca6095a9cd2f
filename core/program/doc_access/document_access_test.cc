// Document access on a host with real sites, files and version store: the
// loose access of opened and trusted documents, history paging, and the
// served access with its error mapping against a small served-folder host.
#include "core/program/doc_access/document_access.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/system/config/config.h"
#include "core/data/values/errors.h"
#include "core/program/doc_access/history_page.h"
#include "core/program/sites/served_host.h"
#include "core/program/sites/sites.h"
#include "core/program/app_state/test_config.h"
#include "core/pages/live_sync/livesync.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/pages/server/server.h"
#include "core/pages/session/manager.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/clock.h"
#include "lib/base/file_util.h"
#include "lib/http/recorder.h"
#include "lib/http/server.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::LoadTestRuntime;
using hoststate::Runtime;

namespace {
namespace fs = std::filesystem;

const std::string kOne = "<!DOCTYPE html><html><body><p>one</p></body></html>";
const std::string kTwo = "<!DOCTYPE html><html><body><p>two</p></body></html>";
const std::string kNotes =
    "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
    "data-rules-version=\"1\">{\"items\":[\"li.item\",{\"name\":\".name\"}]}</script></head><body><ul>"
    "<li class=\"item\"><span class=\"name\">A</span></li><li class=\"item\"><span class=\"name\">B</span></li>"
    "</ul></body></html>";

std::string Tag(std::string_view bytes) { return specwire::Etag(bytes); }

// "dddd-dd-ddTdd:dd:dd.dddZ".
bool InstantShape(const std::string& t) {
  const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (t.size() != shape.size()) return false;
  for (size_t i = 0; i < t.size(); i++) {
    if (shape[i] == 'd' ? !isdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i]) return false;
  }
  return true;
}

class AccessHost : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-access-XXXXXX";
    root = fs::canonical(mkdtemp(tmpl)).string();
    ASSERT_TRUE(LoadTestRuntime(rt, root));
    home = rt.home;
    rt.port = 4545;
    a.rt = &rt;
  }
  void TearDown() override {
    for (const auto& s : a.sites) s->Close();
    unsetenv("FERNWICK_CONFIG_BASE");
    unsetenv("FERNWICK_APP_DATA_DIR");
    fs::remove_all(root);
  }
  std::string Write(const std::string& rel, const std::string& bytes) {
    std::string p = home + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::shared_ptr<DocumentAccess> Access(const std::string& path) {
    auto acc = DocumentAccessFor(a, path);
    EXPECT_TRUE(acc) << acc.error().message();
    return acc ? *acc : nullptr;
  }
  // One request to a site's server.
  http::ResponseRecorder Send(Site& site, const std::string& method, const std::string& target,
                              const std::string& body, const std::string& if_match = "") {
    http::Request r = http::Request::Make(method, target, body);
    r.host = site.host;
    r.header.Set("Host", site.host);
    r.header.Set("Sec-Fetch-Site", "same-origin");
    if (!if_match.empty()) r.header.Set("If-Match", if_match);
    http::ResponseRecorder w;
    site.srv->ServeHTTP(w, r);
    return w;
  }

  std::string root, home;
  Runtime rt;
  App a;
  base::Context ctx = base::Background();
};

TEST_F(AccessHost, OpenedDocumentSavesOnlyWithTheExactTag) {
  const std::string doc = Write("notes/plan.html", kOne);
  auto routed = Route(a, doc, server::session::ViaOpened);
  ASSERT_TRUE(routed);
  auto acc = Access(doc);
  auto read = acc->Read(ctx);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes, kOne);
  EXPECT_EQ(read->etag, Tag(kOne));

  for (std::string cond : std::vector<std::string>{"*", "W/\"" + Tag(kOne) + "\"", Tag(kOne) + ", " + Tag(kOne)}) {
    auto stale = acc->Save(ctx, {kTwo, cond, ""});
    ASSERT_FALSE(stale) << cond;
    EXPECT_EQ(stale.error().kind, access::Kind::kStale);
    EXPECT_EQ(stale.error().err.message(), access::kStaleText);
    EXPECT_EQ(stale.error().etag, Tag(kOne));
  }
  auto saved = acc->Save(ctx, {kTwo, Tag(kOne), "prog-1"});
  ASSERT_TRUE(saved) << saved.error().err.message();
  EXPECT_EQ(saved->etag, Tag(kTwo));
  EXPECT_TRUE(saved->changed);
  EXPECT_FALSE(saved->stale);
  EXPECT_EQ(*acc->Version(ctx, saved->undo_version), kOne);

  // The page's own routes see the program's write.
  auto file = routed->site->sessions->LookupByPath(doc);
  ASSERT_TRUE(file);
  auto version = Send(*routed->site, "GET", "/_/version/" + file->Token() + "/" + saved->undo_version, "");
  EXPECT_EQ(version.status(), 200);
  EXPECT_EQ(version.body(), kOne);
  auto tab = Send(*routed->site, "POST", "/_/save/" + file->Token(), kOne + "<!-- tab -->", Tag(kOne));
  EXPECT_EQ(tab.status(), 412) << tab.body();
  EXPECT_NE(tab.body().find("\"code\":\"conflict\""), std::string::npos) << tab.body();
  EXPECT_EQ(tab.body().find("changedBy"), std::string::npos) << tab.body();

  // The same bytes again: nothing written, no version kept.
  auto before = acc->Versions(ctx, "", -1);
  ASSERT_TRUE(before);
  auto same = acc->Save(ctx, {kTwo, Tag(kTwo), ""});
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->changed);
  EXPECT_EQ(same->undo_version, "");
  EXPECT_EQ(acc->Versions(ctx, "", -1)->items.size(), before->items.size());

  // A registration taken back: the site no longer holds the document.
  routed->site->sessions->Unregister(doc);
  auto gone = acc->Save(ctx, {kOne, Tag(kTwo), ""});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().err.message(), access::kNotReachable);

  base::Context ended = base::WithCancel(ctx);
  ended.Cancel();
  EXPECT_EQ(acc->Read(ended).error().err.message(), ended.Err().error().message());
}

TEST_F(AccessHost, DataReadsAndWrites) {
  const std::string doc = Write("notes/list.html", kNotes);
  const std::string plain = Write("notes/plain.html", kOne);
  ASSERT_TRUE(Route(a, doc, server::session::ViaOpened));
  ASSERT_TRUE(Route(a, plain, server::session::ViaOpened));
  auto acc = Access(doc);
  EXPECT_EQ(Access(plain)->ReadData(ctx).error().err.message(), access::kNoApiRules);
  auto read = acc->ReadData(ctx);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes, "{\"items\":[{\"name\":\"A\"},{\"name\":\"B\"}]}");

  auto refused = acc->WriteData(ctx, {"{\"items\":[{\"name\":\"\"}]}", "", "*"});
  ASSERT_FALSE(refused);
  const access::Error& e = refused.error();
  EXPECT_EQ(e.kind, access::Kind::kReadRequired);
  EXPECT_EQ(e.err.message(), access::kReadRequiredText);
  EXPECT_EQ(e.message, "This write would remove data. Read the document first and send its etag as If-Match.");
  EXPECT_EQ(e.etag, Tag(kNotes));
  EXPECT_EQ(e.items, 1);
  EXPECT_EQ(e.values, 0);
  EXPECT_EQ(e.paths, std::vector<std::string>{"api.items[0]"});

  auto wrote = acc->WriteData(ctx, {"{\"items\":[{\"name\":\"\"}]}", "", read->etag});
  ASSERT_TRUE(wrote) << wrote.error().err.message();
  EXPECT_TRUE(wrote->changed);
  EXPECT_EQ(*acc->Version(ctx, wrote->undo_version), kNotes);
}

TEST_F(AccessHost, TrustedFolderDocumentIsRegisteredByItsFirstSave) {
  fs::create_directories(home + "/trusted");
  ASSERT_TRUE(rt.cfg->AddTrustedFolder(home + "/trusted", ""));
  StartSites(a);
  const std::string doc = Write("trusted/page.html", kOne);
  auto acc = Access(doc);
  ASSERT_EQ(a.sites.size(), 1u);
  auto& site = *a.sites.front();
  EXPECT_EQ(acc->Read(ctx)->bytes, kOne);
  EXPECT_FALSE(site.sessions->LookupByPath(doc));
  auto saved = acc->Save(ctx, {kTwo, Tag(kOne), ""});
  ASSERT_TRUE(saved) << saved.error().err.message();
  EXPECT_TRUE(site.sessions->LookupByPath(doc));
  EXPECT_EQ(*base::ReadFile(doc), kTwo);

  // A closed site is no longer reachable.
  site.Close();
  EXPECT_EQ(acc->Save(ctx, {kOne, Tag(kTwo), ""}).error().err.message(), access::kNotReachable);
  EXPECT_EQ(DocumentAccessFor(a, doc).error().message(), access::kNotReachable);
  // Nor is a document no site holds.
  EXPECT_EQ(DocumentAccessFor(a, Write("elsewhere/x.html", kOne)).error().message(), access::kNotReachable);
}

TEST_F(AccessHost, HistoryPagesByCursorAndOutlivesTheFile) {
  const std::string doc = Write("notes/hist.html", kOne);
  ASSERT_TRUE(Route(a, doc, server::session::ViaOpened));
  base::FakeClock clock(std::chrono::system_clock::from_time_t(1767323045) + std::chrono::milliseconds(678));
  rt.versions->SetClock(&clock, [](versions::SysTime) { return 0; });
  const std::string key = versions::Key(doc, kOne);
  for (const std::string& bytes : {kOne, kTwo, kOne + " "}) {
    ASSERT_TRUE(rt.versions->Backup(key, doc, bytes));
    clock.Advance(std::chrono::seconds(1));
  }
  auto acc = Access(doc);
  auto first = acc->Versions(ctx, "", 2);
  ASSERT_TRUE(first) << first.error().err.message();
  ASSERT_EQ(first->items.size(), 2u);
  EXPECT_EQ(first->next, first->items[1].id);
  EXPECT_TRUE(first->items[0].restorable);  // the file stands
  auto rest = acc->Versions(ctx, first->next, 2);
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->items.size(), 1u);
  EXPECT_EQ(rest->next, "");
  EXPECT_EQ(rest->items[0].created_at, "2026-01-02T03:04:05.678Z");
  EXPECT_TRUE(acc->Versions(ctx, "", 0)->items.empty());

  fs::remove(doc);
  auto deleted = acc->Versions(ctx, "", -1);
  ASSERT_TRUE(deleted);
  ASSERT_EQ(deleted->items.size(), 3u);
  for (const auto& item : deleted->items) {
    EXPECT_FALSE(item.restorable);
    EXPECT_EQ(item.kind, "saved");
    EXPECT_TRUE(InstantShape(item.created_at)) << item.created_at;
  }
  EXPECT_EQ(access::HistoryItemJSON(deleted->items[0]).object().Find("restorable")->bool_value(), false);
  auto count = CountHistoryNewest(a, "", doc);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->count, 3);
  EXPECT_EQ(count->newest, deleted->items[0].id);
}

// A served-folder host that serves home/served and answers what it is told.
class FakeServed : public ServedHost {
 public:
  explicit FakeServed(std::string folder) : folder_(std::move(folder)) {}
  std::optional<ServedPlace> Holding(const std::string& path) override {
    if (!path.starts_with(folder_ + "/")) return std::nullopt;
    return ServedPlace{"f1", folder_, path.substr(folder_.size() + 1), "http://served.fernwick.localhost:4545"};
  }
  base::Result<server::DocumentBytes> Read(const std::string&, const std::string& rel) override {
    calls.push_back("read " + rel);
    return server::DocumentBytes{"<html></html>", "e"};
  }
  base::Result<std::string> Version(const std::string&, const std::string&, const std::string&) override {
    return std::string();
  }
  server::OwnerResult<server::DocumentSaved> SaveDocument(const std::string&, const std::string& rel,
                                                          const server::DocumentSave& save) override {
    calls.push_back("save " + rel + " owned=" + (save.owned && save.owned() ? "yes" : "no"));
    return std::unexpected(refusal);
  }
  server::OwnerResult<server::DocumentSaved> RestoreDocument(const std::string&, const std::string&,
                                                             const std::string&,
                                                             const server::DocumentSave&) override {
    return std::unexpected(refusal);
  }
  base::Result<std::string> KeepVersion(const std::string&, const std::string&, std::string_view) override {
    return std::string("v");
  }
  server::OwnerResult<server::DocumentBytes> ReadData(const std::string&, const std::string&) override {
    return std::unexpected(refusal);
  }
  server::OwnerResult<server::DocumentSaved> WriteData(const std::string&, const std::string& rel,
                                                       const server::DataWrite&) override {
    calls.push_back("write " + rel);
    return std::unexpected(refusal);
  }
  base::Result<std::vector<VersionRow>> Versions(const std::string&, const std::string&, const std::string&,
                                                 int64_t) override {
    return std::vector<VersionRow>{
        {"v2", std::chrono::system_clock::from_time_t(0) + std::chrono::milliseconds(5), 10, "restore", true, true},
        {"v1", std::chrono::system_clock::from_time_t(0), 9, "save", false, false}};
  }

  server::OwnerError refusal;
  std::vector<std::string> calls;

 private:
  std::string folder_;
};

TEST_F(AccessHost, ServedDocumentsAndTheOwnersErrors) {
  fs::create_directories(home + "/served");
  const std::string doc = Write("served/page.html", kOne);
  auto fake = std::make_shared<FakeServed>(home + "/served");
  a.served = fake;
  auto acc = Access(doc);
  EXPECT_EQ(acc->Read(ctx)->etag, "e");

  EXPECT_EQ(acc->WriteData(ctx, {"{}", "{\"patch\":1}", "*"}).error().err.message(), access::kNoServedPatches);
  EXPECT_EQ(fake->calls, std::vector<std::string>{"read page.html"});

  auto selector = dataapi::SelectorError("li[", base::Error("bad"));
  struct Case {
    server::OwnerError given;
    access::Kind kind;
    std::string text;
  } cases[] = {
      {{base::Error(std::string(kServedNotServed))}, access::Kind::kPlain, std::string(access::kNotReachable)},
      {{base::Error(std::string(server::kErrNotHeld))}, access::Kind::kPlain, std::string(access::kNotReachable)},
      {{base::Error::Wrap("outer", base::Error(std::string(kServedTooLarge)))}, access::Kind::kPlain,
       std::string(access::kTooLarge)},
      {{base::Error(std::string(server::kErrNotKept))}, access::Kind::kPlain, std::string(access::kNotKept)},
      {{base::Error(std::string(kServedNotComplete))}, access::Kind::kPlain, std::string(access::kNotComplete)},
      {{base::Error(std::string(kServedNoApiRules))}, access::Kind::kPlain, std::string(access::kNoApiRules)},
      {{base::Error("served: stale"), server::StaleError{"abc", "s9"}}, access::Kind::kStale,
       std::string(access::kStaleText)},
      {{base::Error("served: bad rules"), std::nullopt, std::nullopt,
        server::DataRefusedError{400, "", "Bad rules", selector}},
       access::Kind::kDataRefused, "Bad rules"},
      {{base::Error("disk on fire")}, access::Kind::kPlain, "disk on fire"},
  };
  for (const Case& c : cases) {
    fake->refusal = c.given;
    auto got = acc->Save(ctx, {kTwo, "x", ""});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind) << c.text;
    EXPECT_EQ(got.error().err.message(), c.text);
  }
  EXPECT_EQ(fake->calls.back(), "save page.html owned=yes");
  fake->refusal = {base::Error("x"), server::StaleError{"abc", "s9"}};
  auto stale = acc->Save(ctx, {kTwo, "x", ""});
  EXPECT_EQ(stale.error().etag, "abc");
  EXPECT_EQ(stale.error().save_id, "s9");
  fake->refusal = {base::Error("x"), std::nullopt, std::nullopt,
                   server::DataRefusedError{400, "", "Bad rules", selector}};
  EXPECT_TRUE(acc->WriteData(ctx, {"{}", "", "*"}).error().rules);
  fake->refusal.data_refused->cause = base::Error("no");
  EXPECT_FALSE(acc->ReadData(ctx).error().rules);

  auto page = acc->Versions(ctx, "", 1);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->next, "v2");
  EXPECT_EQ(page->items[0].kind, "restore");
  EXPECT_EQ(page->items[0].created_at, "1970-01-01T00:00:00.005Z");
  EXPECT_FALSE(page->items[0].change);

  // Once no served folder holds it, the access's writes fail its ownership test.
  auto moved = std::make_shared<FakeServed>(home + "/other");
  moved->refusal = {base::Error(std::string(kServedNotServed))};
  a.served = moved;
  EXPECT_EQ(acc->Save(ctx, {kTwo, "x", ""}).error().err.message(), access::kNotReachable);
  EXPECT_EQ(moved->calls, std::vector<std::string>{"save page.html owned=no"});
  EXPECT_EQ(DocumentAccessFor(a, doc).error().message(), access::kNotReachable);
  a.served = nullptr;
  EXPECT_EQ(acc->Read(ctx).error().err.message(), access::kNoServedFolders);
}

}  // namespace
}  // namespace fernwick::flows
