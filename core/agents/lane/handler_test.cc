#include "core/agents/lane/handler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/agents/lane/refusals.h"
#include "core/agents/lane/write_body.h"
#include "lib/base/encoding.h"
#include "lib/http/recorder.h"
#include "lib/http/request.h"
#include "lib/json/reader.h"

namespace fernwick::agentlane {
namespace {

constexpr int kPort = 4242;
constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kTokenFile = "/home/me/.config/fernwick/agent-token";

// Documents in memory; the entity tag is "v<n>" after n saves.
struct Store {
  struct Doc {
    std::string html;
    int saves = 0;
    std::string data = "{}";
    bool rules = true;
    std::string stamp;  // what Stamp answers ("" for none)
    int reads = 0;      // calls of Read
  };
  std::map<std::string, Doc> docs;
  std::optional<Error> save_fault;  // what the next saves fail with
  int save_calls = 0;
  std::vector<std::string> cursors;  // asked of Versions
  int version_count = 0;             // versions "v0".."v<n-1>"
  std::string last_data_write;       // "data:<raw>" or "patch:<raw>"
};

std::string Tag(int n) { return "\"v" + std::to_string(n) + "\""; }

class FakeAccess : public Access {
 public:
  FakeAccess(Store& s, std::string path) : s_(s), path_(std::move(path)) {}
  Outcome<Tagged> Read(const base::Context&) override {
    auto& d = s_.docs.at(path_);
    ++d.reads;
    return Tagged{d.html, Tag(d.saves)};
  }
  std::string Stamp(const base::Context&) override { return s_.docs.at(path_).stamp; }
  Outcome<Tagged> ReadData(const base::Context&) override {
    auto& d = s_.docs.at(path_);
    if (!d.rules) return std::unexpected(Failure(Fault::kNoAPIRules));
    return Tagged{d.data, Tag(d.saves)};
  }
  Outcome<WriteResult> Restore(const base::Context& ctx, const std::string& id, const std::string& if_match,
                               const std::string& op) override {
    return Save(ctx, "restored " + id, if_match, op);
  }
  Outcome<WriteResult> Save(const base::Context&, std::string bytes, const std::string& if_match,
                            const std::string& op) override {
    ++s_.save_calls;
    if (s_.save_fault) return std::unexpected(*s_.save_fault);
    auto& d = s_.docs.at(path_);
    if (if_match != Tag(d.saves)) {
      Error e = Failure(Fault::kStale);
      e.etag = Tag(d.saves);
      e.save_id = "before";
      return std::unexpected(e);
    }
    bool changed = bytes != d.html;
    d.html = std::move(bytes);
    ++d.saves;
    return WriteResult{Tag(d.saves), changed, "undo-" + op, false};
  }
  Outcome<std::string> Version(const base::Context&, const std::string& id) override {
    if (id == "gone") return std::unexpected(Failure(Fault::kNotFound));
    return "old " + id;
  }
  Outcome<VersionPage> Versions(const base::Context&, const std::string& cursor, int64_t limit) override {
    s_.cursors.push_back(cursor);
    int start = cursor.empty() ? 0 : std::stoi(cursor.substr(1)) + 1;
    VersionPage p;
    for (int i = start; i < s_.version_count && p.versions.size() < static_cast<size_t>(limit); ++i) {
      p.versions.push_back({"v" + std::to_string(i), "2026-01-01T00:00:00." + std::to_string(i) + "Z", 10, "save"});
    }
    if (start + limit < s_.version_count) p.next = p.versions.back().id;
    return p;
  }
  Outcome<WriteResult> WriteData(const base::Context&, const DataWrite& w) override {
    s_.last_data_write = w.patch.empty() ? "data:" + w.data : "patch:" + w.patch;
    auto& d = s_.docs.at(path_);
    if (!d.rules) return std::unexpected(Failure(Fault::kNoAPIRules));
    ++d.saves;
    return WriteResult{Tag(d.saves), true, "", true};
  }

 private:
  Store& s_;
  std::string path_;
};

class FakeHost : public Host {
 public:
  explicit FakeHost(Store& s) : s_(s) {}
  Outcome<Opened> Open(const base::Context&, const std::string& path) override {
    if (!s_.docs.contains(path)) return std::unexpected(Failure(Fault::kNotReachable));
    return Opened{std::make_shared<FakeAccess>(s_, path), Document{path, "http://x/" + path, "f", "served", false}};
  }
  Outcome<Listing> List(const base::Context&, int64_t limit) override {
    Listing l;
    for (auto& [p, d] : s_.docs) l.documents.push_back({p, "", "f", "served", false});
    l.truncated = limit < 0;
    return l;
  }
  std::string Version() override { return "9.8.7"; }

 private:
  Store& s_;
};

struct Req {
  std::string method = "GET";
  std::string target;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string host = "127.0.0.1:4242";
  bool token = true;
};

class LaneTest : public ::testing::Test {
 protected:
  LaneTest() : lane_(Handler(std::make_shared<FakeHost>(store_), kPort, Options{kToken, kTokenFile, {}})) {
    store_.docs["/w/a.html"] = {"<p>hi</p>"};
    store_.docs["/w/b.html"] = {"<p>b</p>"};
  }

  http::ResponseRecorder Do(const Req& q) {
    http::Request r = http::Request::Make(q.method, q.target, q.body);
    r.host = q.host;
    if (q.token) r.header.Add("Authorization", std::string("Bearer ") + kToken);
    for (auto& [k, v] : q.headers) r.header.Add(k, v);
    http::ResponseRecorder w;
    lane_(w, r);
    return w;
  }

  static std::string Code(const http::ResponseRecorder& w) {
    auto v = json::Read(w.body());
    if (!v || !v->IsObject()) return "<not json>";
    const json::Value* e = v->object().Find("error");
    return e ? std::string(e->object().Find("code")->string()) : "";
  }

  static json::Value Body(const http::ResponseRecorder& w) { return json::Read(w.body()).value_or(json::Value()); }

  Store store_;
  http::Handler lane_;
};

std::string ID(std::string_view path) { return "p_" + base::Base64RawURLEncode(path); }
std::string Doc(std::string_view path) { return "/_/agent/v1/documents/" + ID(path); }

TEST_F(LaneTest, AdmissionAndToken) {
  struct Case {
    const char* name;
    Req req;
    int status;
    const char* code;
  };
  std::vector<Case> cases = {
      {"localhost", {.target = "/_/agent/v1/whoami", .host = "localhost:4242"}, 403, "forbidden"},
      {"ipv6", {.target = "/_/agent/v1/whoami", .host = "[::1]:4242"}, 403, "forbidden"},
      {"other port", {.target = "/_/agent/v1/whoami", .host = "127.0.0.1:4243"}, 403, "forbidden"},
      {"origin", {.target = "/_/agent/v1/whoami", .headers = {{"Origin", "http://127.0.0.1:4242"}}}, 403, "forbidden"},
      {"cookie, no token", {.target = "/_/agent/v1/whoami", .headers = {{"Cookie", "a=b"}}, .token = false}, 403,
       "forbidden"},
      {"fetch site", {.target = "/_/agent/v1/whoami", .headers = {{"Sec-Fetch-Site", ""}}}, 403, "forbidden"},
      {"no token", {.target = "/_/agent/v1/whoami", .token = false}, 401, "unauthorized"},
      {"lower-case scheme",
       {.target = "/_/agent/v1/whoami", .headers = {{"Authorization", std::string("bearer ") + kToken}}, .token = false},
       401, "unauthorized"},
      {"two spaces",
       {.target = "/_/agent/v1/whoami", .headers = {{"Authorization", std::string("Bearer  ") + kToken}}, .token = false},
       401, "unauthorized"},
      {"one byte short",
       {.target = "/_/agent/v1/whoami",
        .headers = {{"Authorization", std::string("Bearer ") + std::string(kToken).substr(1)}},
        .token = false},
       401, "unauthorized"},
      {"one byte wrong",
       {.target = "/_/agent/v1/whoami",
        .headers = {{"Authorization", std::string("Bearer ") + std::string(kToken).substr(1) + "0"}},
        .token = false},
       401, "unauthorized"},
      {"admitted", {.target = "/_/agent/v1/whoami"}, 200, ""},
  };
  for (const Case& c : cases) {
    auto w = Do(c.req);
    EXPECT_EQ(w.status(), c.status) << c.name;
    EXPECT_EQ(Code(w), c.code) << c.name;
    EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-store") << c.name;
    EXPECT_EQ(w.sent_header().Get("WWW-Authenticate"), c.status == 401 ? "Bearer" : "") << c.name;
  }
  auto w = Do({.target = "/_/agent/v1/whoami", .token = false});
  EXPECT_NE(w.body().find(std::string("Send the token from ") + kTokenFile +
                         " as Authorization: Bearer \\u003ctoken\\u003e."),
            std::string::npos);
}

// A lane made without a token admits nobody, whatever is presented.
TEST(LaneToken, AnEmptyTokenAdmitsNobody) {
  Store store;
  store.docs["/w/a.html"] = {"<p>hi</p>"};
  http::Handler lane = Handler(std::make_shared<FakeHost>(store), kPort, Options{"", kTokenFile, {}});
  for (const char* auth : {"", "Bearer ", "Bearer  ", "Bearer x", "Bearer 0123456789abcdef"}) {
    for (const std::string& target : {std::string("/_/agent/v1/whoami"), Doc("/w/a.html")}) {
      http::Request r = http::Request::Make("GET", target, "");
      r.host = "127.0.0.1:4242";
      if (*auth) r.header.Add("Authorization", auth);
      http::ResponseRecorder w;
      lane(w, r);
      EXPECT_EQ(w.status(), 401) << "'" << auth << "' " << target;
    }
  }
  EXPECT_EQ(store.docs["/w/a.html"].reads, 0);
}

TEST(LaneTags, TheHeaderCarriesTheTagInQuotes) {
  struct Case {
    std::string_view host, header;
  } cases[] = {{"d0464d1edcfb176d", "\"d0464d1edcfb176d\""}, {"\"v0\"", "\"v0\""}};
  for (const Case& c : cases) EXPECT_EQ(HeaderTag(c.host), c.header) << c.host;
}

TEST_F(LaneTest, WhoamiAnswersOneLineOfJSON) {
  auto w = Do({.target = "/_/agent/v1/whoami"});
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(w.body(),
            "{\"host\":\"fernwick\",\"version\":\"9.8.7\",\"capabilities\":[\"read\",\"save\",\"data\",\"versions\","
            "\"restore\"]}\n");
}

TEST_F(LaneTest, RoutesAndMethods) {
  struct Case {
    std::string method, target;
    int status;
  };
  std::string a = Doc("/w/a.html");
  std::vector<Case> cases = {
      {"GET", "/_/agent/v1", 404},
      {"GET", "/_/agent/v1/", 404},
      {"GET", "/_/agent/v1/Whoami", 404},
      {"GET", "/_/agent/v1/documents/", 404},
      {"GET", a + "/", 404},
      {"GET", a + "/versions/x/restore/more", 404},
      {"GET", "/_/agent/v1/documents//data", 404},
      {"DELETE", "/_/agent/v1/whoami", 405},
      {"HEAD", "/_/agent/v1/whoami", 405},
      {"POST", "/_/agent/v1/documents", 405},
      {"DELETE", a, 405},
      {"GET", a + "/versions/x/restore", 405},
      {"GET", "/_/agent/v1/turns/x/status", 405},
      {"POST", "/_/agent/v1/turns/x/other", 404},
      {"POST", "/_/agent/v1/turns/turn_0123456789abcdef/done", 404},
      {"GET", "/_/agent/v1/bindings", 404},
      {"PUT", "/_/agent/v1/bindings", 405},
      {"GET", "/_/agent/v1/documents", 200},
      {"GET", a, 200},
      {"GET", a + "/versions", 200},
      {"GET", a + "/versions/v1", 200},
  };
  for (const Case& c : cases) {
    auto w = Do({.method = c.method, .target = c.target});
    EXPECT_EQ(w.status(), c.status) << c.method << " " << c.target;
    if (c.status == 404) {
      EXPECT_NE(w.body().find("No route matches this address."), std::string::npos) << c.target;
    }
  }
}

TEST_F(LaneTest, DocumentIDs) {
  for (std::string id : {"p_", "p_YQ==", "p_YQ=", "x_YQ", "p_!!", "q"}) {
    auto w = Do({.target = "/_/agent/v1/documents/" + id});
    EXPECT_EQ(w.status(), 400) << id;
    EXPECT_EQ(Body(w).object().Find("error")->object().Find("message")->string(),
              "This address did not issue that document id. Use a document id from this address.")
        << id;
  }
  // A well-formed id of a path no site holds is the host's to refuse.
  auto w = Do({.target = Doc("/elsewhere.html")});
  EXPECT_EQ(w.status(), 404);
  EXPECT_EQ(Code(w), "not-reachable");
}

TEST_F(LaneTest, ReadListAndEscaping) {
  store_.docs["/w/a.html"].html = "<b>&";
  auto w = Do({.target = Doc("/w/a.html")});
  ASSERT_EQ(w.status(), 200);
  EXPECT_EQ(w.sent_header().Get("ETag"), "\"v0\"");
  EXPECT_NE(w.body().find("\"html\":\"\\u003cb\\u003e\\u0026\""), std::string::npos) << w.body();
  EXPECT_EQ(w.body().back(), '\n');
  EXPECT_EQ(w.body().find('\n'), w.body().size() - 1);

  auto list = Body(Do({.target = "/_/agent/v1/documents"}));
  const auto& docs = list.object().Find("documents")->array();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].object().Find("id")->string(), ID("/w/a.html"));
  EXPECT_EQ(list.object().Find("truncated")->bool_value(), false);
}

// A read is answered again from what was made while the document's stamp
// holds, and afresh the moment it changes or when there is none.
TEST_F(LaneTest, ReadsAreKeptOnlyWhileTheStampHolds) {
  auto& d = store_.docs["/w/a.html"];
  d.html = "<p>one</p>";
  d.stamp = "s1";
  auto first = Do({.target = Doc("/w/a.html")});
  auto again = Do({.target = Doc("/w/a.html")});
  ASSERT_EQ(again.status(), 200);
  EXPECT_EQ(again.body(), first.body());
  EXPECT_EQ(again.sent_header().Get("ETag"), "\"v0\"");
  EXPECT_EQ(again.sent_header().Get("Content-Length"), std::to_string(first.body().size()));
  EXPECT_EQ(d.reads, 1);

  d.html = "<p>two</p>";
  d.saves = 1;
  d.stamp = "s2";
  auto changed = Do({.target = Doc("/w/a.html")});
  EXPECT_NE(changed.body().find("two"), std::string::npos) << changed.body();
  EXPECT_EQ(changed.sent_header().Get("ETag"), "\"v1\"");
  EXPECT_EQ(d.reads, 2);

  d.stamp = "";
  d.html = "<p>three</p>";
  EXPECT_NE(Do({.target = Doc("/w/a.html")}).body().find("three"), std::string::npos);
  EXPECT_NE(Do({.target = Doc("/w/a.html")}).body().find("three"), std::string::npos);
  EXPECT_EQ(d.reads, 4);
}

TEST_F(LaneTest, IfMatchIsCheckedBeforeTheBody) {
  struct Case {
    const char* name;
    std::vector<std::string> values;
    int status;
    const char* code;
  };
  std::vector<Case> cases = {
      {"none", {}, 428, "precondition-required"},
      {"weak", {"W/\"v0\""}, 400, "invalid-match"},
      {"star", {"*"}, 400, "invalid-match"},
      {"blank", {"  "}, 400, "invalid-match"},
      {"list", {"\"v0\", \"v1\""}, 400, "invalid-match"},
      {"two headers", {"\"v0\"", "\"v0\""}, 400, "invalid-match"},
  };
  for (const Case& c : cases) {
    Req q{.method = "PUT", .target = Doc("/w/a.html"), .body = "not json"};
    for (const auto& v : c.values) q.headers.emplace_back("If-Match", v);
    auto w = Do(q);
    EXPECT_EQ(w.status(), c.status) << c.name;
    EXPECT_EQ(Code(w), c.code) << c.name;
  }
  EXPECT_EQ(store_.save_calls, 0);
}

TEST_F(LaneTest, WriteBodies) {
  std::string a = Doc("/w/a.html");
  std::string op128(128, 'o'), op129(129, 'o');
  struct Case {
    const char* name;
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> extra;
    int status;
  };
  std::vector<Case> cases = {
      {"html null", "PUT", a, R"({"html":null,"operationId":"x"})", {}, 400},
      {"no html", "PUT", a, R"({"operationId":"x"})", {}, 400},
      {"html not text", "PUT", a, R"({"html":5,"operationId":"x"})", {}, 400},
      {"no operation id", "PUT", a, R"({"html":"<p>"})", {}, 400},
      {"id 129 bytes", "PUT", a, R"({"html":"<p>","operationId":")" + op129 + "\"}", {}, 400},
      {"id 128 bytes", "PUT", a, R"({"html":"<p>","operationId":")" + op128 + "\"}", {}, 200},
      {"header id", "PUT", a, R"({"html":"<p>x"})", {{"Save-ID", "h1"}}, 200},
      {"same in both", "PUT", a, R"({"html":"<p>y","operationId":"h2"})", {{"Save-ID", "h2"}}, 200},
      {"different in both", "PUT", a, R"({"html":"<p>z","operationId":"b3"})", {{"Save-ID", "h3"}}, 400},
      {"keys in any case, trailing bytes unread", "PUT", a, R"({"HTML":"<p>w","OperationID":"c4"} trailing)", {}, 200},
      {"not json", "PUT", a, "<p>", {}, 400},
      {"empty html reaches the host", "PUT", a, R"({"html":"","operationId":"e5"})", {}, 200},
      {"data and patch", "POST", a + "/data", R"({"data":{},"patch":[],"operationId":"d1"})", {}, 400},
      {"neither", "POST", a + "/data", R"({"operationId":"d2"})", {}, 400},
      {"data null is no data", "POST", a + "/data", R"({"data":null,"operationId":"d3"})", {}, 400},
      {"restore empty, no id", "POST", a + "/versions/v1/restore", "", {}, 400},
      {"restore empty with header", "POST", a + "/versions/v1/restore", "", {{"Save-ID", "r1"}}, 200},
  };
  for (const Case& c : cases) {
    // Each case reads afresh so that its If-Match is current.
    std::string tag = Do({.target = a}).sent_header().Get("ETag");
    Req q{.method = c.method, .target = c.target, .body = c.body, .headers = c.extra};
    q.headers.emplace_back("If-Match", tag);
    auto w = Do(q);
    EXPECT_EQ(w.status(), c.status) << c.name << ": " << w.body();
    if (c.status == 400) {
      std::string want = c.target == a + "/data" ? "Send a JSON body with data or patch" : "Send a JSON body with html";
      EXPECT_NE(w.body().find(want), std::string::npos) << c.name;
    }
  }
}

TEST_F(LaneTest, SaveIsReplayedByteForByte) {
  std::string a = Doc("/w/a.html");
  auto put = [&](std::string doc, std::string body, std::string tag) {
    return Do({.method = "PUT", .target = doc, .body = body, .headers = {{"If-Match", tag}}});
  };
  auto first = put(a, R"({"html":"<p>new</p>","operationId":"op1"})", "\"v0\"");
  ASSERT_EQ(first.status(), 200) << first.body();
  EXPECT_EQ(first.sent_header().Get("ETag"), "\"v1\"");
  auto body = Body(first);
  EXPECT_TRUE(body.object().Find("changed")->bool_value());
  EXPECT_EQ(body.object().Find("undoVersionId")->string(), "undo-op1");
  EXPECT_EQ(body.object().Find("operationId")->string(), "op1");
  EXPECT_EQ(body.object().Find("stale"), nullptr);

  auto again = put(a, R"({"html":"<p>new</p>","operationId":"op1"})", "\"v0\"");
  EXPECT_EQ(again.status(), first.status());
  EXPECT_EQ(again.body(), first.body());
  EXPECT_EQ(again.sent_header().Get("ETag"), first.sent_header().Get("ETag"));
  EXPECT_EQ(store_.save_calls, 1);
  EXPECT_EQ(store_.docs["/w/a.html"].saves, 1);

  auto reused = put(a, R"({"html":"<p>other</p>","operationId":"op1"})", "\"v0\"");
  EXPECT_EQ(reused.status(), 400);
  EXPECT_EQ(Code(reused), "operation-reused");

  // The same id on another document is a write of its own.
  EXPECT_EQ(put(Doc("/w/b.html"), R"({"html":"<p>new</p>","operationId":"op1"})", "\"v0\"").status(), 200);
  EXPECT_EQ(store_.save_calls, 2);

  auto stale = put(a, R"({"html":"<p>late</p>","operationId":"op2"})", "\"v0\"");
  EXPECT_EQ(stale.status(), 412);
  EXPECT_EQ(Code(stale), "conflict");
  EXPECT_EQ(stale.sent_header().Get("ETag"), "\"v1\"");
  EXPECT_EQ(Body(stale).object().Find("error")->object().Find("etag")->string(), "\"v1\"");
}

TEST_F(LaneTest, ServerFailuresAreRetriedAndHostFaultsMapped) {
  struct Case {
    Fault fault;
    int status;
    const char* code;
  };
  std::vector<Case> cases = {
      {Fault::kVersionNotKept, 503, "recovery-unavailable"}, {Fault::kTooLarge, 413, "too-large"},
      {Fault::kNotHTML, 422, "invalid-document"},           {Fault::kNotFound, 404, "not-found"},
      {Fault::kNotReachable, 404, "not-reachable"},         {Fault::kOther, 500, "internal"},
  };
  int n = 0;
  for (const Case& c : cases) {
    store_.save_fault = Failure(c.fault);
    std::string body = R"({"html":"<p>","operationId":"f)" + std::to_string(++n) + "\"}";
    auto w = Do({.method = "PUT", .target = Doc("/w/a.html"), .body = body, .headers = {{"If-Match", "\"v0\""}}});
    EXPECT_EQ(w.status(), c.status) << c.code;
    EXPECT_EQ(Code(w), c.code);
  }
  // The 503 write runs again under its id once the fault is gone.
  store_.save_fault.reset();
  auto w = Do({.method = "PUT", .target = Doc("/w/a.html"), .body = R"({"html":"<p>","operationId":"f1"})",
               .headers = {{"If-Match", "\"v0\""}}});
  EXPECT_EQ(w.status(), 200);
}

TEST_F(LaneTest, BodyOverLimitIsTooLarge) {
  std::string big = R"({"operationId":"big","html":")" + std::string((64 << 20) - 40, 'x') + "\"}";
  ASSERT_LE(big.size(), size_t{64 << 20});
  auto fits = Do({.method = "PUT", .target = Doc("/w/a.html"), .body = big, .headers = {{"If-Match", "\"v0\""}}});
  EXPECT_EQ(fits.status(), 200);
  std::string over = big;
  over.insert(over.size() - 2, std::string((64 << 20) + 1 - big.size(), 'y'));
  ASSERT_EQ(over.size(), size_t{(64 << 20) + 1});
  auto w = Do({.method = "PUT", .target = Doc("/w/a.html"), .body = over, .headers = {{"If-Match", "\"v1\""}}});
  EXPECT_EQ(w.status(), 413);
  EXPECT_EQ(Code(w), "too-large");
}

TEST_F(LaneTest, DataReadsAndWrites) {
  std::string a = Doc("/w/a.html");
  store_.docs["/w/a.html"].data = R"({"n":[1,2.50],"s":"<x>"})";
  auto r = Do({.target = a + "/data"});
  ASSERT_EQ(r.status(), 200);
  EXPECT_EQ(r.body(), "{\"data\":{\"n\":[1,2.50],\"s\":\"\\u003cx\\u003e\"},\"etag\":\"\\\"v0\\\"\"}\n");

  auto patch = Do({.method = "POST", .target = a + "/data",
                   .body = R"({"data":null,"patch":[ 1, {"a" : 2} ],"operationId":"p1"})",
                   .headers = {{"If-Match", "\"v0\""}}});
  ASSERT_EQ(patch.status(), 200) << patch.body();
  EXPECT_EQ(store_.last_data_write, R"(patch:[ 1, {"a" : 2} ])");
  EXPECT_TRUE(Body(patch).object().Find("stale")->bool_value());
  EXPECT_TRUE(Body(patch).object().Find("undoVersionId")->IsNull());

  auto whole = Do({.method = "POST", .target = a + "/data", .body = R"({"data":{"n":1},"operationId":"p2"})",
                   .headers = {{"If-Match", "\"v1\""}}});
  ASSERT_EQ(whole.status(), 200);
  EXPECT_EQ(store_.last_data_write, R"(data:{"n":1})");
  EXPECT_EQ(Body(whole).object().Find("stale"), nullptr);

  store_.docs["/w/a.html"].rules = false;
  for (Req q : {Req{.target = a + "/data"},
                Req{.method = "POST", .target = a + "/data", .body = R"({"data":{},"operationId":"p3"})",
                    .headers = {{"If-Match", "\"v2\""}}}}) {
    auto w = Do(q);
    EXPECT_EQ(w.status(), 400) << q.method;
    EXPECT_EQ(Code(w), "no-api-rules") << q.method;
  }
}

TEST_F(LaneTest, VersionsAndCreationTimes) {
  std::string a = Doc("/w/a.html");
  store_.version_count = 120;
  auto first = Body(Do({.target = a + "/versions"}));
  EXPECT_EQ(first.object().Find("versions")->array().size(), 50u);
  EXPECT_EQ(first.object().Find("nextBefore")->string(), "v49");
  auto last = Body(Do({.target = a + "/versions?before=v99"}));
  EXPECT_EQ(last.object().Find("versions")->array().size(), 20u);
  EXPECT_TRUE(last.object().Find("nextBefore")->IsNull());
  EXPECT_EQ(store_.cursors, (std::vector<std::string>{"", "v99"}));

  auto v = Body(Do({.target = a + "/versions/v73"}));
  EXPECT_EQ(v.object().Find("createdAt")->string(), "2026-01-01T00:00:00.73Z");
  EXPECT_EQ(v.object().Find("html")->string(), "old v73");

  // Only the first 1000 are searched for the creation time.
  store_.version_count = 5000;
  store_.cursors.clear();
  auto far = Do({.target = a + "/versions/v1500"});
  EXPECT_EQ(far.status(), 200);
  EXPECT_EQ(Body(far).object().Find("createdAt")->string(), "");
  EXPECT_EQ(store_.cursors.size(), 20u);

  auto gone = Do({.target = a + "/versions/gone"});
  EXPECT_EQ(gone.status(), 404);
  EXPECT_EQ(Code(gone), "not-found");
}

}  // namespace
}  // namespace fernwick::agentlane

namespace fernwick::agentlane {
namespace {

TEST(WriteFingerprint, PartsAreKeptApart) {
  // Moving bytes from one part into the next is another request.
  EXPECT_NE(Fingerprint({"PUT", "/p", "\"e\"", "ab"}), Fingerprint({"PUT", "/p", "\"e\"a", "b"}));
  EXPECT_NE(Fingerprint({"PUT", "/p", "\"e\""}), Fingerprint({"PUT", "/p", "\"e\"", ""}));
  EXPECT_EQ(Fingerprint({"POST", "/p", "\"e\""}).size(), 64u);
}

}  // namespace
}  // namespace fernwick::agentlane
