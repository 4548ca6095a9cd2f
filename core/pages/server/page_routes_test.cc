// The page protocol's meta, page-state, version and unsaved-report routes
// through real requests to a mounted site.
#include <unistd.h>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/history/admission/page_state.h"
#include "core/pages/server/mounted_site.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::server {
namespace {

using testing::Headers;
using testing::MountedSite;
using testing::RawResponse;

const std::string kPage = "<!DOCTYPE html><html><body><p>one</p></body></html>";

// The member key of an object value (a null value when absent).
const json::Value& At(const json::Value& v, std::string_view key) {
  static const json::Value kNull;
  const json::Value* found = v.IsObject() ? v.object().Find(key) : nullptr;
  return found ? *found : kNull;
}
// The compact text of a value.
std::string Text(const json::Value& v) { return *json::Write(v); }

class PageRoutes : public MountedSite {
 protected:
  RawResponse PostTo(const std::string& target, const std::string& body, Headers headers = {}) {
    headers.insert(headers.begin(), {"Sec-Fetch-Site", "same-origin"});
    headers.insert(headers.begin(), {"Host", host});
    return testing::RawRequest(port, "POST", target, headers, body);
  }
  json::Value JSON(const RawResponse& r) {
    auto v = json::Read(r.body);
    EXPECT_TRUE(v) << r.body;
    return v ? *v : json::Value();
  }
};

TEST_F(PageRoutes, HostAndDocumentMeta) {
  RawResponse h = Send("GET", "/_/meta");
  EXPECT_EQ(h.status, 200);
  // The carried runtime has no block editor, so no "blockeditor-format-v1".
  EXPECT_EQ(h.body,
            "{\"spec\":1,\"extensions\":[\"blockeditor\",\"blockeditor-awareness-v1\",\"blockeditor-recovery-v1\","
            "\"conditional\",\"data-guard-v1\",\"data-guard-v2\",\"data-read\",\"data-write\",\"ordered-file\","
            "\"recalculate\",\"receipts\",\"record-awareness-v1\",\"recovery-copies\",\"sync\",\"sync-worker\","
            "\"unsaved-report-v1\",\"upload\",\"wire\"]}\n");
  EXPECT_EQ(h.headers["cache-control"], "no-store");

  // A path-keyed page carrying a legacy id reports it under both names.
  const std::string legacy = "<html fernwickid=\"6f1c2a4e-0000-4000-8000-000000000001\"><body>x</body></html>";
  auto doc = Open("notes/plan.html", legacy);
  RawResponse m = Send("GET", "/_/meta/" + doc->Token());
  ASSERT_EQ(m.status, 200) << m.body;
  EXPECT_EQ(m.headers["cache-control"], "no-store");
  json::Value v = JSON(m);
  const std::string etag = specwire::Etag(legacy);
  const json::Value& d = At(v, "document");
  EXPECT_EQ(At(d, "etag").string(), etag);
  EXPECT_EQ(At(v, "documentid").string(), "6f1c2a4e-0000-4000-8000-000000000001");
  EXPECT_EQ(At(v, "fernwickid").string(), "6f1c2a4e-0000-4000-8000-000000000001");
  EXPECT_EQ(At(At(d, "awareness"), "scope").string(), "id:6f1c2a4e-0000-4000-8000-000000000001");
  EXPECT_EQ(At(d, "path").string(), "notes/plan.html");
  EXPECT_EQ(Text(At(d, "maxBytes")), "52428800");
  EXPECT_EQ(Text(At(d, "size")), std::to_string(legacy.size()));
  EXPECT_TRUE(At(d, "writable").bool_value());
  EXPECT_FALSE(d.object().Contains("dataGuard"));  // no history key needed yet
  EXPECT_FALSE(d.object().Contains("people"));
  EXPECT_EQ(At(At(d, "blockeditorState"), "href").string(), "/_/blockeditor-state/" + doc->Token());
  // Keys of the document record in their order.
  std::vector<std::string> keys;
  for (const auto& m : d.object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"etag", "wireBudgetMs", "maxBytes", "versions", "writable", "upload", "path",
                                            "absolutePath", "name", "size", "lastModified", "documentid", "fernwickid",
                                            "awareness", "blockeditorState"}));
  EXPECT_TRUE(re2::RE2::FullMatch(At(d, "lastModified").string(), "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"));

  // After a save with a receipt: the receipt and the data-loss route appear.
  RawResponse saved = PostTo("/_/save/" + doc->Token(), kPage, {{"Save-ID", "r1"}});
  ASSERT_EQ(saved.status, 200);
  Hooks hooks;
  hooks.Profile = [] { return std::tuple<std::string, std::string, bool>{"p1", "Ann", true}; };
  srv->SetHooks(std::move(hooks));
  RawResponse after = Send("GET", "/_/meta/" + doc->Token());
  EXPECT_EQ(after.headers["cache-control"], "private, no-store");
  json::Value a = JSON(after);
  const json::Value& ad = At(a, "document");
  EXPECT_EQ(At(ad, "saveId").string(), "r1");
  EXPECT_EQ(At(At(ad, "dataGuard"), "href").string(), "/_/data-loss/" + doc->Token());
  EXPECT_EQ(Text(At(ad, "people")), "{\"me\":{\"id\":\"p1\",\"name\":\"Ann\"}}");
  EXPECT_FALSE(ad.object().Contains("documentid"));
  EXPECT_EQ(At(At(ad, "awareness"), "scope").string(), "path:notes/plan.html");
  EXPECT_TRUE(base::Contains(after.body, "\"people\""));
  EXPECT_TRUE(base::Contains(Text(At(a, "extensions")), "\"people\""));
}

TEST_F(PageRoutes, PageStateAnswers) {
  auto doc = Open("notes/plan.html", kPage);
  const std::string target = "/_/blockeditor-state/" + doc->Token();
  const std::string etag = specwire::Etag(kPage);
  RawResponse none = Send("GET", target);
  EXPECT_EQ(none.status, 428);
  EXPECT_EQ(none.body, "{\"code\":\"precondition-required\",\"error\":\"page state unavailable\"}\n");
  RawResponse star = Send("GET", target, {{"If-Match", "*"}});
  EXPECT_EQ(star.status, 412);
  EXPECT_EQ(star.headers["etag"], etag);
  EXPECT_EQ(star.body, "{\"code\":\"etag-mismatch\",\"error\":\"page state unavailable\",\"etag\":\"" + etag + "\"}\n");
  RawResponse missing = Send("GET", target, {{"If-Match", etag}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(base::Contains(missing.body, "no-blockeditor-state"));

  // A record prepared for the bytes on disk is answered.
  {
    std::lock_guard lock(*doc);
    bool minted = false;
    srv->site().EnsureHistoryKeyLocked(*doc, kPage, &minted);
  }
  const std::string hash = versions::Hash(kPage);
  auto rec = pageadmission::MakePageStateRecord(hash, std::string(32, 'a'), "{\"v\":1}");
  ASSERT_TRUE(store->PreparePageState(doc->HistoryKey(), doc->Path(), hash, rec));
  RawResponse ok = Send("GET", target, {{"If-Match", etag}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body, "{\"documentId\":\"\",\"etag\":\"" + etag + "\",\"generation\":\"" + std::string(32, 'a') +
                         "\",\"stateHash\":\"" + rec.state_hash + "\",\"tag\":\"{\\\"v\\\":1}\",\"version\":1}\n");
}

TEST_F(PageRoutes, VersionsAreListedReadAndRestoredWithAPinnedSafetyCopy) {
  auto doc = Open("notes/plan.html", kPage);
  const std::string token = doc->Token();
  RawResponse empty = Send("GET", "/_/versions/" + token);
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "{\"name\":\"plan.html\",\"ok\":true,\"versions\":[]}\n");
  EXPECT_EQ(Send("GET", "/_/version/" + token + "/not-a-version").status, 400);
  RawResponse unknown = Send("GET", "/_/version/" + token + "/2020-01-01-00-00-00-000+0000.html");
  EXPECT_EQ(unknown.status, 404) << unknown.body;

  const std::string floored =
      "<!DOCTYPE html><html><head><meta name=\"wisp-blockeditor-format\" content=\"4\"></head><body>two</body></html>";
  ASSERT_EQ(PostTo("/_/save/" + token, floored, {{"X-Wisp-Blockeditor-Format", "4"}}).status, 200);
  RawResponse list = Send("GET", "/_/versions/" + token);
  json::Value lv = JSON(list);
  const json::Array& entries = At(lv, "versions").array();
  ASSERT_EQ(entries.size(), 2u);  // the first bytes, then the saved ones
  const std::string oldest = At(entries[1], "name").string();
  RawResponse read = Send("GET", "/_/version/" + token + "/" + oldest);
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body, kPage);
  EXPECT_EQ(read.headers["content-type"], "text/html; charset=utf-8");

  std::vector<std::string> saved;
  Hooks hooks;
  hooks.Saved = [&](const std::string&, std::string_view b) { saved.emplace_back(b); };
  srv->SetHooks(std::move(hooks));
  RawResponse restored = PostTo("/_/restore/" + token + "/" + oldest, "");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.body, "{\"msg\":\"Restored " + oldest + "\",\"msgType\":\"success\",\"ok\":true}\n");
  // The restored page keeps the higher floor; the replaced page is pinned.
  std::string now = *base::ReadFile(doc->Path());
  EXPECT_TRUE(base::Contains(now, "<p>one</p>"));
  EXPECT_TRUE(base::Contains(now, "content=\"4\""));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], now);
  auto pinned = store->Pinned(doc->HistoryKey(), doc->Path());
  ASSERT_TRUE(pinned);
  ASSERT_EQ(pinned->size(), 1u);
  EXPECT_EQ(*store->Read(doc->HistoryKey(), doc->Path(), (*pinned)[0]), floored);
  // The editor below the raised floor is refused at its next save.
  EXPECT_EQ(PostTo("/_/save/" + token, kPage).status, 409);
  // A restore while the file is missing writes the version without a safety copy.
  ASSERT_EQ(::unlink(doc->Path().c_str()), 0);
  ASSERT_EQ(PostTo("/_/restore/" + token + "/" + oldest, "").status, 200);
  EXPECT_EQ(store->Pinned(doc->HistoryKey(), doc->Path())->size(), 1u);
  EXPECT_EQ(PostTo("/_/restore/" + token + "/bad", "").status, 400);
}

TEST_F(PageRoutes, UnsavedReports) {
  struct Seen {
    std::string path, tab;
    int64_t seq;
    bool unsaved, frozen, app;
  };
  std::vector<Seen> seen;
  Hooks hooks;
  hooks.UnsavedReport = [&](const std::string& p, const std::string& tab, int64_t seq, bool unsaved,
                                           bool frozen, bool app) { seen.push_back({p, tab, seq, unsaved, frozen, app}); };
  srv->SetHooks(std::move(hooks));
  auto doc = Open("notes/plan.html", kPage);
  const std::string target = "/_/unsaved/" + doc->Token();
  EXPECT_EQ(PostTo(target, R"({"tab":"a","seq":1,"unsaved":false})").status, 204);
  EXPECT_EQ(PostTo(target, R"({"tab":"a-2","seq":2,"unsaved":true,"frozen":true})",
                   {{"User-Agent", "Mozilla/5.0 FernwickApp/1.0"}})
                .status,
            204);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, doc->Path());
  EXPECT_FALSE(seen[0].app);
  EXPECT_TRUE(seen[1].app && seen[1].frozen && seen[1].unsaved);
  const std::string fields =
      "{\"error\":\"tab is 1 to 64 letters, digits, - or _; seq is a positive number; unsaved is true or false\","
      "\"msg\":\"tab is 1 to 64 letters, digits, - or _; seq is a positive number; unsaved is true or false\","
      "\"ok\":false}\n";
  for (const std::string& body : std::vector<std::string>{R"({"tab":"a","seq":1})", R"({"tab":"a","seq":0,"unsaved":true})",
                                 "{\"tab\":\"" + std::string(65, 'a') + "\",\"seq\":1,\"unsaved\":true}",
                                 R"({"tab":"a.b","seq":1,"unsaved":true})"}) {
    RawResponse r = PostTo(target, body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, fields) << body;
  }
  RawResponse long_body = PostTo(target, R"({"tab":"a","seq":1,"unsaved":true})" + std::string(1000, ' '));
  EXPECT_EQ(long_body.status, 400);
  EXPECT_TRUE(base::Contains(long_body.body, "a report is a JSON object with tab, seq and unsaved"));
  EXPECT_EQ(seen.size(), 2u);
}


TEST_F(PageRoutes, OpenAsksTheHook) {
  auto doc = Open("notes/plan.html", kPage);
  const std::string target = "/_/open/" + doc->Token();
  RawResponse none = PostTo(target, R"({"action":"document","path":"a.pdf"})");
  EXPECT_EQ(none.status, 404);
  EXPECT_TRUE(base::Contains(none.body, "This action is not available."));
  std::vector<std::string> asked;
  Hooks hooks;
  hooks.OpenPath = [&](const std::string& p, const std::string& action, const std::string& path) {
    asked.push_back(p + "|" + action + "|" + path);
    return path == "no.pdf" ? std::string("Paths in hidden folders cannot be opened.") : std::string();
  };
  srv->SetHooks(std::move(hooks));
  RawResponse ok = PostTo(target, R"({"action":"document","path":"a.pdf"})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"ok\":true}");
  RawResponse refused = PostTo(target, R"({"action":"reveal","path":"no.pdf"})");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "{\"ok\":false,\"message\":\"Paths in hidden folders cannot be opened.\"}");
  for (const std::string& bad : {std::string("nope"), std::string("[]"), std::string(R"({"path":1})"),
                                 std::string(R"({"path":"a.pdf"})") + std::string(9000, ' ')}) {
    EXPECT_EQ(PostTo(target, bad).status, 400) << bad.substr(0, 20);
  }
  EXPECT_EQ(asked, (std::vector<std::string>{doc->Path() + "|document|a.pdf", doc->Path() + "|reveal|no.pdf"}));
  EXPECT_EQ(PostTo("/_/open/nosuchtoken", R"({"action":"document","path":"a.pdf"})").status, 401);
}

}  // namespace
}  // namespace fernwick::server
