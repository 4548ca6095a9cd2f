// A page's history and data-loss guard as a browser meets them on a mounted
// folder: listing, reading and restoring versions, the host's rows, and the
// guard's event and choices.
#include <gtest/gtest.h>
#include <sys/time.h>

#include "core/served/commits/commit_fixture.h"
#include "core/served/front/front.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/version_name.h"
#include "core/served/host/host_requests_testing.h"
#include "core/served/host/test_host.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"

namespace fernwick::servedhost {
namespace {

using testing::Answer;
using testing::Headers;

constexpr std::string_view kPage = "<!DOCTYPE html>\n<html><body><p>now</p></body></html>\n";
constexpr std::string_view kOld = "<!DOCTYPE html>\n<html><body><p>old</p></body></html>\n";
constexpr std::string_view kStamp = "2025-03-04-15-02-09-123+0100";

class HistoryHTTP : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/.corvanta/versions/a")));
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("outside")));
    Write("a.html", kPage);
    ASSERT_TRUE(base::WriteFile(tmp.Sub("outside/secret.html"), "<html>secret</html>", 0644));
    host = std::make_unique<testing::TestHost>(tmp.Sub("site"));
    ASSERT_EQ(host->error, "");
    token = host->host->Front("r1")->TokenFor("a.html");
    ASSERT_FALSE(token.empty());
  }
  void Write(const std::string& rel, std::string_view data) {
    ASSERT_TRUE(base::WriteFile(tmp.Sub("site/" + rel), data, 0644));
  }
  std::string Read(const std::string& rel) { return base::ReadFile(tmp.Sub("site/" + rel)).value_or("<missing>"); }
  void Link(const std::string& target, const std::string& rel) {
    ASSERT_TRUE(base::Symlink(target, tmp.Sub("site/" + rel)));
  }
  // A request as the folder's own pages send it (same-origin; hdr may say otherwise).
  Answer Do(std::string_view method, std::string_view target, const Headers& hdr = {}, std::string_view body = {}) {
    Headers all{{"Sec-Fetch-Site", "same-origin"}};
    all.insert(all.end(), hdr.begin(), hdr.end());
    return testing::Ask(client, *host, method, target, all, body, 4 << 20);
  }
  // The names of the versions a listing gives, in order.
  std::vector<std::string> Listed() {
    Answer a = Do("GET", "/_/versions/a.html");
    EXPECT_EQ(a.status, 200) << a.body;
    std::vector<std::string> out;
    auto v = json::Read(a.body);
    if (!v) return out;
    for (const json::Value& e : (*v)["versions"].array()) out.push_back(e["name"].string());
    return out;
  }
  // The names of the saved versions that hold bytes.
  std::vector<std::string> Holding(std::string_view bytes) {
    std::vector<std::string> out;
    for (const auto& e : base::ListDir(tmp.Sub("site/.corvanta/versions/a")).value_or(std::vector<base::DirEntry>{}))
      if (Read(".corvanta/versions/a/" + e.name) == bytes) out.push_back(e.name);
    return out;
  }

  base::ScopedTempDir tmp;
  std::unique_ptr<testing::TestHost> host;
  http::PlainClient client;
  std::string token;
};

std::string Named(std::string_view suffix) { return std::string(kStamp) + std::string(suffix); }

TEST_F(HistoryHTTP, ListingIsNewestFirstWithRecoveredCopiesAndPins) {
  Write(".corvanta/versions/a/" + Named(".html"), "one");
  Write(".corvanta/versions/a/" + Named("-001.html"), "suffix one");
  Write(".corvanta/versions/a/" + Named("-002.html"), "suffix two");
  Write(".corvanta/versions/a/2025-03-04-15-02-09-124+0100.HTML", "upper");
  Write(".corvanta/versions/a/" + Named(".htm"), "short extension");
  Write(".corvanta/versions/a/" + Named(".txt"), "text");
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/.corvanta/versions/a/2020-01-01-00-00-00-000+0000.html")));
  Link(tmp.Sub("outside/secret.html"), ".corvanta/versions/a/2030-01-01-00-00-00-000+0000.html");
  // No zone: placed by its modification time, 2025-03-04T14:02:10.000Z.
  Write(".corvanta/versions/a/2000-01-01-00-00-00-000.html", "zoneless");
  struct timeval times[2] = {{1741096930, 0}, {1741096930, 0}};
  ASSERT_EQ(::utimes(tmp.Sub("site/.corvanta/versions/a/2000-01-01-00-00-00-000.html").c_str(), times), 0);
  Write(".corvanta/versions/a/" + Named(".html.pinned"), "");
  Link(tmp.Sub("site/.corvanta/versions/a/" + Named(".html.pinned")),
       ".corvanta/versions/a/" + Named("-001.html.pinned"));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/.corvanta/recovered/a")));
  Write(".corvanta/recovered/a/2025-03-04-14-02-09-123Z.html", "recovered");
  Write(".corvanta/recovered/a/2025-03-04-14-02-09-123Z.html.pinned", "");

  Answer a = Do("GET", "/_/versions/a.html");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header.Get("Cache-Control"), "no-store");
  EXPECT_EQ(a.body,
            R"({"ok":true,"name":"a.html","versions":[)"
            R"({"name":"2000-01-01-00-00-00-000.html","time":"2025-03-04T14:02:10.000Z","seq":0,"size":8},)"
            R"({"name":"2025-03-04-15-02-09-124+0100.HTML","time":"2025-03-04T14:02:09.124Z","seq":0,"size":5},)"
            R"({"name":"2025-03-04-15-02-09-123+0100-002.html","time":"2025-03-04T14:02:09.123Z","seq":2,"size":10},)"
            R"({"name":"2025-03-04-15-02-09-123+0100-001.html","time":"2025-03-04T14:02:09.123Z","seq":1,"size":10},)"
            R"({"name":"2025-03-04-15-02-09-123+0100.html","time":"2025-03-04T14:02:09.123Z","seq":0,"size":3,)"
            R"("pinned":true,"label":"Before an outside change",)"
            R"("detail":"Kept because the next change removed data."},)"
            R"({"name":"recovered-2025-03-04-14-02-09-123Z.html","time":"2025-03-04T14:02:09.123Z","seq":0,)"
            R"("size":9,"kind":"recovered"}]})");

  struct Case {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/_/versions/none.html", 200, R"({"ok":true,"name":"none.html","versions":[]})"},
      {"/_/versions/a.txt", 400,
       R"({"ok":false,"error":"not an HTML document","msg":"not an HTML document","msgType":"error"})"},
      {"/_/versions/.html", 400,
       R"({"ok":false,"error":"not an HTML document","msg":"not an HTML document","msgType":"error"})"},
      {"/_/versions/.corvanta/x.html", 400,
       R"({"ok":false,"error":"document not found","msg":"document not found","msgType":"error"})"},
  };
  for (const Case& c : cases) {
    Answer got = Do("GET", c.target);
    EXPECT_EQ(got.status, c.status) << c.target;
    EXPECT_EQ(got.body, c.body) << c.target;
  }
}

TEST_F(HistoryHTTP, OneVersionIsServedAsStoredAndALinkIsNoVersion) {
  Write(".corvanta/versions/a/" + Named(".html"), kOld);
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/.corvanta/recovered/a")));
  Write(".corvanta/recovered/a/" + Named(".html"), "<html>recovered</html>");
  Link(tmp.Sub("outside/secret.html"), ".corvanta/versions/a/" + Named("-001.html"));
  EXPECT_EQ(Listed(), (std::vector<std::string>{Named(".html"), "recovered-" + Named(".html")}));

  Answer a = Do("GET", "/_/version/a.html/" + Named(".html"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, kOld);
  EXPECT_EQ(a.header.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(a.header.Get("Cache-Control"), "no-store");
  EXPECT_EQ(Do("GET", "/_/version/a.html/recovered-" + Named(".html")).body, "<html>recovered</html>");
  Answer head = Do("HEAD", "/_/version/a.html/" + Named(".html"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");

  const std::string not_found =
      R"({"ok":false,"error":"version not found","msg":"version not found","msgType":"error","code":"not-found"})";
  struct Case {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/_/version/a.html/" + Named("-001.html"), 404, not_found},
      {"/_/version/a.html/" + Named("-009.html"), 404, not_found},
      {"/_/version/a.html/" + Named(".txt"), 400,
       R"({"ok":false,"error":"invalid version name","msg":"invalid version name","msgType":"error"})"},
      {"/_/version/a.html/a.html", 400,
       R"({"ok":false,"error":"invalid version name","msg":"invalid version name","msgType":"error"})"},
      {"/_/version/a.txt/" + Named(".html"), 400,
       R"({"ok":false,"error":"not an HTML document","msg":"not an HTML document","msgType":"error"})"},
      {"/_/version/a.html/", 400,
       R"({"ok":false,"error":"not an HTML document","msg":"not an HTML document","msgType":"error"})"},
  };
  for (const Case& c : cases) {
    Answer got = Do("GET", c.target);
    EXPECT_EQ(got.status, c.status) << c.target;
    EXPECT_EQ(got.body, c.body) << c.target;
  }

  // A versions folder reached through a link inside the bookkeeping folder
  // is no history: its versions are neither listed nor read.
  ASSERT_TRUE(base::RemoveAll(tmp.Sub("site/.corvanta/versions")));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("outside/versions/a")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("outside/versions/a/" + Named(".html")), "<html>elsewhere</html>", 0644));
  Link(tmp.Sub("outside/versions"), ".corvanta/versions");
  EXPECT_EQ(Do("GET", "/_/version/a.html/" + Named(".html")).body, not_found);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"recovered-" + Named(".html")}));
}

TEST_F(HistoryHTTP, RestoreKeepsTheCurrentPageFirst) {
  Write(".corvanta/versions/a/" + Named(".html"), kOld);
  const std::string name = Named(".html");

  // A stale If-Match: the conflict, the page unchanged.
  Answer stale = Do("POST", "/_/restore/" + token + "/" + name, {{"If-Match", "\"0123456789abcdef\""}});
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(stale.body, R"({"ok":false,"error":"document changed since it was loaded","msg":"document changed since )"
                        R"(it was loaded","msgType":"error","code":"conflict","etag":")" +
                            specwire::Etag(kPage) + "\"}");
  EXPECT_EQ(stale.header.Get("Cache-Control"), "");
  EXPECT_EQ(Read("a.html"), kPage);

  // The path form needs the page's token in Save-Token.
  const std::string forbidden = R"({"ok":false,"error":"Save token does not match this document.","msg":"Save token )"
                                R"(does not match this document.","msgType":"error","code":"forbidden"})";
  Answer bare = Do("POST", "/_/restore/a.html/" + name);
  EXPECT_EQ(bare.status, 403);
  EXPECT_EQ(bare.body, forbidden);
  Answer other = Do("POST", "/_/restore/a.html/" + name, {{"Save-Token", std::string(64, 'a')}});
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(Read("a.html"), kPage);

  Answer done = Do("POST", "/_/restore/" + token + "/" + name);
  EXPECT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.body, R"({"ok":true,"msg":"Restored )" + name + R"(","msgType":"success"})");
  EXPECT_EQ(done.header.Get("Cache-Control"), "no-store");
  EXPECT_EQ(Read("a.html"), kOld);
  EXPECT_FALSE(Holding(kPage).empty()) << "the replaced page is kept as a version";

  // The path form with the token and a current If-Match: the new tag.
  Answer back = Do("POST", "/_/restore/a.html/" + Holding(kPage).front(),
                   {{"Save-Token", token}, {"If-Match", specwire::Etag(kOld)}});
  EXPECT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.body, R"({"ok":true,"msg":"Restored )" + Holding(kPage).front() +
                           R"(","msgType":"success","etag":")" + specwire::Etag(kPage) + "\"}");
  EXPECT_EQ(Read("a.html"), kPage);
}

TEST_F(HistoryHTTP, RefusedRestoresLeaveThePageAlone) {
  Write(".corvanta/versions/a/" + Named(".html"), "<p>no root tag</p>");
  Link(tmp.Sub("outside/secret.html"), ".corvanta/versions/a/" + Named("-001.html"));
  Write(".corvanta/versions/a/" + Named("-002.html"), std::string(20971521, 'x'));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/.corvanta/recovered/a")));
  Write(".corvanta/recovered/a/" + Named(".html"), kOld);
  struct Case {
    std::string name;
    int status;
    std::string message, code;
  } cases[] = {
      {Named(".html"), 422, "version is not a complete HTML document", "invalid-document"},
      {Named("-001.html"), 404, "version not found", "not-found"},
      {Named("-003.html"), 404, "version not found", "not-found"},
      {Named("-002.html"), 413, "version is too large to restore", "too-large"},
      {Named(".htm"), 400, "invalid version name", ""},
  };
  for (const Case& c : cases) {
    Answer got = Do("POST", "/_/restore/" + token + "/" + c.name);
    EXPECT_EQ(got.status, c.status) << c.name;
    std::string want = R"({"ok":false,"error":")" + c.message + R"(","msg":")" + c.message + R"(","msgType":"error")";
    if (!c.code.empty()) want += R"(,"code":")" + c.code + "\"";
    EXPECT_EQ(got.body, want + "}") << c.name;
    EXPECT_EQ(Read("a.html"), kPage) << c.name;
  }

  // No safety backup can be kept where a file stands in for the versions
  // folder: the recovered copy is not restored.
  ASSERT_TRUE(base::RemoveAll(tmp.Sub("site/.corvanta/versions")));
  Write(".corvanta/versions", "in the way");
  Answer blocked = Do("POST", "/_/restore/" + token + "/recovered-" + Named(".html"));
  EXPECT_EQ(blocked.status, 500);
  EXPECT_EQ(blocked.body, R"({"ok":false,"error":"could not create a safety backup","msg":"could not create a )"
                          R"(safety backup","msgType":"error"})");
  EXPECT_EQ(Read("a.html"), kPage);
}

// A block-editor page whose state lives in the bookkeeping folder: the
// restored page carries the stored revision, so its state still applies.
TEST_F(HistoryHTTP, ABlockEditorPageIsRestoredAtTheStoredRevision) {
  const std::string live = commits::testing::EditorPage("r7", true, "now");
  auto split = served::SplitPage(live);
  ASSERT_TRUE(split.second);
  ASSERT_TRUE(served::WritePageState(tmp.Sub("site"), "a.html", *split.second, false));
  Write("a.html", split.first);
  Write(".corvanta/versions/a/" + Named(".html"), commits::testing::EditorPage("r1", false, "old text"));
  Answer done = Do("POST", "/_/restore/" + token + "/" + Named(".html"));
  EXPECT_EQ(done.status, 200) << done.body;
  const std::string now = Read("a.html");
  EXPECT_EQ(served::PageRevOf(now), "r7") << now;
  EXPECT_NE(now.find("old text"), std::string::npos) << now;
}

TEST_F(HistoryHTTP, AFrontOutlivingItsMountWritesNothing) {
  Write(".corvanta/versions/a/" + Named(".html"), kOld);
  ASSERT_TRUE(host->host->RemoveRoot("r1"));
  Answer late = Do("POST", "/_/restore/" + token + "/" + Named(".html"));
  EXPECT_EQ(late.status, 409) << late.body;
  EXPECT_EQ(late.body, R"({"ok":false,"error":"This file has been moved or deleted. Please refresh the page.",)"
                       R"("msg":"This file has been moved or deleted. Please refresh the page.","msgType":"error"})");
  EXPECT_EQ(Read("a.html"), kPage);
}

TEST_F(HistoryHTTP, HostRowsPageByCursor) {
  Write(".corvanta/versions/a/" + Named(".html"), "0");
  Write(".corvanta/versions/a/" + Named("-001.html"), "1");
  Write(".corvanta/versions/a/2025-03-04-15-02-10-000+0100.html", "2");
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/.corvanta/recovered/a")));
  Write(".corvanta/recovered/a/" + Named(".html"), "r");
  Write(".corvanta/versions/a/" + Named(".html.pinned"), "");
  Host& h = *host->host;
  auto all = h.Versions("r1", "a.html", "", -1);
  ASSERT_TRUE(all) << all.error().message();
  std::vector<std::string> ids;
  for (const auto& row : *all) ids.push_back(row.ID);
  // Equal instants and suffixes: the greater id first.
  EXPECT_EQ(ids, (std::vector<std::string>{"2025-03-04-15-02-10-000+0100.html", Named("-001.html"),
                                           "recovered-" + Named(".html"), Named(".html")}));
  EXPECT_EQ((*all)[0].CreatedAtMs, *served::ParseVersionTimestamp("2025-03-04-15-02-10-000+0100.html"));
  EXPECT_EQ((*all)[2].Kind, "recovered");
  EXPECT_EQ((*all)[3].Kind, "saved");
  EXPECT_TRUE((*all)[3].Pinned);
  EXPECT_TRUE((*all)[3].Restorable);
  EXPECT_EQ((*all)[1].Size, 1);

  EXPECT_TRUE(h.Versions("r1", "a.html", "", 0)->empty());
  auto page = h.Versions("r1", "a.html", Named("-001.html"), 1);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ(page->at(0).ID, "recovered-" + Named(".html"));
  // A cursor that is no listed id but a version name places by its time.
  auto by_time = h.Versions("r1", "a.html", "2025-03-04-15-02-09-500+0100.html", -1);
  ASSERT_TRUE(by_time);
  EXPECT_EQ(by_time->size(), 3u);
  auto bad = h.Versions("r1", "a.html", "nope", -1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "served: not a version name: \"nope\"");
  EXPECT_FALSE(h.Versions("r1", "a.txt", "", -1));
  EXPECT_FALSE(h.Versions("r2", "a.html", "", -1));

  // The document gone: its history stays, no longer restorable.
  ASSERT_TRUE(base::Remove(tmp.Sub("site/a.html")));
  auto gone = h.Versions("r1", "a.html", "", -1);
  ASSERT_TRUE(gone);
  ASSERT_EQ(gone->size(), 4u);
  EXPECT_FALSE(gone->at(0).Restorable);
}

class DataLossHTTP : public HistoryHTTP {
 protected:
  // A page save through the folder's commit host, as the save route makes it.
  void Save(const std::string& page, std::optional<std::string> prev) {
    commits::CommitRequest req;
    req.Kind = "browser-save";
    req.Name = "a.html";
    req.Bytes = page;
    req.Text = true;
    req.DataLossPrev = std::move(prev);
    auto res = host->host->Commits("r1")->Commit(&req);
    ASSERT_TRUE(res) << res.error().message();
    ASSERT_EQ(res->Outcome, "committed");
  }
  Answer Choose(std::string_view body, std::string_view path = "/_/data-loss", Headers hdr = {}) {
    hdr.push_back({"Content-Type", "application/json"});
    hdr.push_back({"Save-Token", token});
    return Do("POST", path, hdr, body);
  }

  const std::string full = commits::testing::ListPage("Groceries", {"Milk", "Bread", "Eggs"});
  const std::string cut = commits::testing::ListPage("Groceries", {"Milk"});
};

TEST_F(DataLossHTTP, AnEventIsReadAndRevertedOnce) {
  Answer none = Do("GET", "/_/data-loss");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, R"({"event":null})");
  EXPECT_EQ(none.header.Get("ETag"), "W/\"e-KpCU3STDc5apTG3obO3tpCGBs0k\"");
  EXPECT_EQ(none.header.Get("Cache-Control"), "no-store");
  Answer unknown = Do("GET", "/_/data-loss/" + std::string(64, 'b'));
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(unknown.body, R"({"error":"invalid token"})");
  EXPECT_EQ(unknown.header.Get("Cache-Control"), "no-store");

  Save(full, std::nullopt);
  Save(cut, full);
  EXPECT_EQ(Read("a.html"), cut);

  Answer got = Do("GET", "/_/data-loss/" + token);
  ASSERT_EQ(got.status, 200);
  auto event = json::Read(got.body);
  ASSERT_TRUE(event) << got.body;
  const std::string id(event->Find("event") ? (*event)["event"]["id"].StringOr("") : "");
  ASSERT_FALSE(id.empty()) << got.body;
  EXPECT_TRUE(got.body.starts_with(R"({"event":{"id":")" + id + R"(","firstDetectedAt":)")) << got.body;
  EXPECT_NE(got.body.find(R"("removedItems":2)"), std::string::npos) << got.body;
  EXPECT_NE(got.body.find(R"("canRevert":true,"status":"pending")"), std::string::npos) << got.body;
  EXPECT_EQ(Do("GET", "/_/data-loss?file=a.html").body, got.body);
  Answer wrong = Do("GET", "/_/data-loss/" + token + "?file=b.html");
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(wrong.body, R"({"error":"Save token does not match this document."})");
  Answer elsewhere = Do("GET", "/_/data-loss/" + token, {{"Document-URL", "http://other.localhost:1/a.html"}});
  EXPECT_EQ(elsewhere.status, 403);

  struct Case {
    std::string name, body;
    Headers hdr;
    int status;
    std::string answer;
  } cases[] = {
      {"capital choice", R"({"choice":"Dismiss"})", {}, 400,
       R"({"error":"choice must be dismiss | revert | restore | put-back"})"},
      {"array body", R"([1,2])", {}, 400, R"({"error":"choice must be dismiss | revert | restore | put-back"})"},
      {"text body is not read", R"({"choice":"revert"})", {{"Content-Type", "text/plain"}}, 400,
       R"({"error":"choice must be dismiss | revert | restore | put-back"})"},
      {"not JSON", "{choice", {}, 400, "Bad request"},
      {"bare text", R"("revert")", {}, 400, "Bad request"},
      {"other id", R"({"choice":"revert","id":"nope"})", {}, 409,
       R"x({"error":"Event id mismatch (already resolved?)"})x"},
      {"another page's file", R"({"choice":"revert","file":"b.html"})", {}, 403,
       R"({"error":"Save token does not match this document."})"},
      {"no token", R"({"choice":"revert"})", {{"Save-Token", ""}}, 403,
       R"({"error":"Save token does not match this document."})"},
  };
  for (const Case& c : cases) {
    Headers hdr = {{"Content-Type", "application/json"}, {"Save-Token", token}};
    for (const auto& [k, v] : c.hdr) hdr.push_back({k, v});
    Answer a = Do("POST", "/_/data-loss", hdr, c.body);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.answer) << c.name;
    EXPECT_EQ(Read("a.html"), cut) << c.name;
  }
  Answer large = Choose(std::string(1048577, ' '));
  EXPECT_EQ(large.status, 413);
  EXPECT_EQ(large.body.size(), 144u);
  EXPECT_EQ(large.header.Get("Content-Security-Policy"), "default-src 'none'; frame-ancestors 'none'");

  Answer reverted = Choose(R"({"choice":"revert"})", "/_/data-loss/" + id);
  EXPECT_EQ(reverted.status, 200);
  EXPECT_EQ(reverted.body, R"({"ok":true,"choice":"revert","status":"reverted"})");
  EXPECT_EQ(Read("a.html"), full);
  EXPECT_EQ(Do("GET", "/_/data-loss/" + token).body, R"({"event":null})");
  Answer again = Choose(R"({"choice":"revert"})");
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, R"({"error":"No pending data-loss event"})");
  EXPECT_EQ(Read("a.html"), full);
}

TEST_F(DataLossHTTP, DismissWritesNothing) {
  Save(full, std::nullopt);
  Save(cut, full);
  Answer dismissed = Choose(R"({"choice":"dismiss"})", "/_/data-loss/" + token);
  EXPECT_EQ(dismissed.status, 200);
  EXPECT_EQ(dismissed.body, R"({"ok":true,"choice":"dismiss","status":"dismissed"})");
  EXPECT_EQ(Read("a.html"), cut);
  EXPECT_EQ(Do("GET", "/_/data-loss/" + token).body, R"({"event":null})");
}

}  // namespace
}  // namespace fernwick::servedhost
