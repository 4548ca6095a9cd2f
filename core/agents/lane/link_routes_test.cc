#include <gtest/gtest.h>

#include <map>

#include "core/agents/lane/handler.h"
#include "core/agents/lane/links.h"
#include "lib/http/recorder.h"
#include "lib/http/request.h"
#include "lib/json/reader.h"

namespace fernwick::agentlane {
namespace {

// A host with bindings in memory (kinds claude and agy only, paths under
// /mine only) and one live turn.
class LinkHost : public Host, public BindingHost, public TurnHost {
 public:
  Outcome<Opened> Open(const base::Context&, const std::string&) override {
    return std::unexpected(Failure(Fault::kNotReachable));
  }
  Outcome<Listing> List(const base::Context&, int64_t) override { return Listing{}; }
  std::string Version() override { return "1"; }

  Outcome<SessionBinding> PutBinding(const base::Context&, const SessionBinding& b) override {
    if (b.path.rfind("/mine/", 0) != 0) return std::unexpected(Failure(Fault::kBindingRefused));
    if (b.kind != "claude" && b.kind != "agy") return std::unexpected(Failure(Fault::kInvalidBinding));
    SessionBinding s = b;
    s.id = std::string(31, '0') + std::to_string(++ids);
    s.source = "agent-lane";
    s.created_at.clear();
    by_path[s.path] = s;
    return s;
  }
  Outcome<std::pair<SessionBinding, bool>> GetBinding(const base::Context&, const std::string& path) override {
    auto it = by_path.find(path);
    if (it == by_path.end()) return std::pair{SessionBinding{}, false};
    return std::pair{it->second, true};
  }
  Outcome<bool> DeleteBinding(const base::Context&, const std::string& id) override {
    return std::erase_if(by_path, [&](const auto& kv) { return kv.second.id == id; }) > 0;
  }
  Outcome<bool> ReportTurnStatus(const base::Context&, const std::string& id, const std::string& text) override {
    reports.push_back("status " + id + " " + text);
    return id == "turn_live";
  }
  Outcome<bool> ReportTurnDone(const base::Context&, const std::string& id, const std::string& note) override {
    reports.push_back("done " + id + " " + note);
    return id == "turn_live";
  }

  int ids = 0;
  std::map<std::string, SessionBinding> by_path;
  std::vector<std::string> reports;
};

class LinkRoutesTest : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "link-routes-token";
  LinkRoutesTest() : host_(std::make_shared<LinkHost>()), lane_(Handler(host_, 4242, Options{kToken, "", {}})) {}

  http::ResponseRecorder Do(const std::string& method, const std::string& target, const std::string& body = "") {
    http::Request r = http::Request::Make(method, target, body);
    r.host = "127.0.0.1:4242";
    r.header.Add("Authorization", std::string("Bearer ") + kToken);
    http::ResponseRecorder w;
    lane_(w, r);
    return w;
  }
  static std::string Field(const http::ResponseRecorder& w, std::string_view outer, std::string_view key) {
    auto v = json::Read(w.body());
    if (!v || !v->IsObject()) return "<not json>";
    const json::Value* o = outer.empty() ? &*v : v->object().Find(outer);
    if (o == nullptr || !o->IsObject()) return "<none>";
    const json::Value* f = o->object().Find(key);
    return f != nullptr && f->IsString() ? f->string() : "<none>";
  }

  std::shared_ptr<LinkHost> host_;
  http::Handler lane_;
};

TEST_F(LinkRoutesTest, BindingRefusals) {
  struct Case {
    std::string body;
    int status;
    std::string code, message;
  } cases[] = {
      {"", 400, "bad-request", "Send a JSON binding naming path, kind and session."},
      {"{\"path\":", 400, "bad-request", "Send a JSON binding naming path, kind and session."},
      {R"({"path":5})", 400, "bad-request", "Send a JSON binding naming path, kind and session."},
      {R"({"path":"/mine/a.html","kind":"codex","session":"x"})", 400, "invalid-binding",
       "That is not a link Fernwick can store. Name an absolute path, claude or agy, and a session id."},
      {R"({"path":"/shared/a.html","kind":"claude"})", 403, "binding-refused",
       "Fernwick will not link that file to a session. It is a download, an installed app, or in a shared folder."},
      {"{\"path\":\"" + std::string(70000, 'a') + "\"}", 400, "bad-request",
       "Send a JSON binding naming path, kind and session."},
  };
  for (const Case& c : cases) {
    auto w = Do("POST", "/_/agent/v1/bindings", c.body);
    EXPECT_EQ(w.status(), c.status) << c.body.substr(0, 60);
    EXPECT_EQ(Field(w, "error", "code"), c.code);
    EXPECT_EQ(Field(w, "error", "message"), c.message);
  }
  EXPECT_TRUE(host_->by_path.empty());
}

TEST_F(LinkRoutesTest, StoreFindAndRemoveABinding) {
  auto put = Do("POST", "/_/agent/v1/bindings",
                R"({"ID":"mine","path":"/mine/a.html","Kind":"claude","session":"s","source":"me","createdAt":"x"})");
  ASSERT_EQ(put.status(), 200) << put.body();
  std::string id = Field(put, "", "id");
  EXPECT_EQ(Field(put, "", "source"), "agent-lane");
  EXPECT_EQ(Field(put, "", "kind"), "claude");
  EXPECT_EQ(Field(put, "", "createdAt"), "<none>");  // left out when empty

  EXPECT_EQ(Field(Do("GET", "/_/agent/v1/bindings?path=/mine/a.html"), "", "id"), id);
  auto blank = Do("GET", "/_/agent/v1/bindings?path=%20%20");
  EXPECT_EQ(blank.status(), 400);
  EXPECT_EQ(Field(blank, "error", "message"), "Name the file whose binding you want with ?path=.");
  auto none = Do("GET", "/_/agent/v1/bindings?path=/mine/b.html");
  EXPECT_EQ(none.status(), 404);
  EXPECT_EQ(Field(none, "error", "message"), "That file has no agent session linked to it.");

  EXPECT_EQ(Do("DELETE", "/_/agent/v1/bindings/" + id).body(), "{\"ok\":true}\n");
  auto again = Do("DELETE", "/_/agent/v1/bindings/" + id);
  EXPECT_EQ(again.status(), 404);
  EXPECT_EQ(Field(again, "error", "message"), "That file has no agent session linked to it.");
  EXPECT_EQ(Do("PUT", "/_/agent/v1/bindings").status(), 405);
}

TEST_F(LinkRoutesTest, TurnReportsAreTrimmedAndCut) {
  EXPECT_EQ(Do("POST", "/_/agent/v1/turns/turn_live/status").status(), 200);
  std::string note = "  " + std::string(250, 'n') + "\n";
  EXPECT_EQ(Do("POST", "/_/agent/v1/turns/turn_live/done", R"({"text":"ignored","note":")" + note.substr(0, 252) + "\"}").status(),
            200);
  auto gone = Do("POST", "/_/agent/v1/turns/turn_gone/done", "{}");
  EXPECT_EQ(gone.status(), 404);
  EXPECT_EQ(Field(gone, "error", "message"), "No live turn is running under that turn id.");
  auto bad = Do("POST", "/_/agent/v1/turns/turn_live/status", "[1]");
  EXPECT_EQ(bad.status(), 400);
  EXPECT_EQ(Field(bad, "error", "message"), "Send a JSON body with text, or with note for done.");
  EXPECT_EQ(host_->reports, (std::vector<std::string>{"status turn_live ", "done turn_live " + std::string(200, 'n'),
                                                      "done turn_gone "}));
  EXPECT_EQ(Do("GET", "/_/agent/v1/turns/turn_live/status").status(), 405);
}

}  // namespace
}  // namespace fernwick::agentlane
