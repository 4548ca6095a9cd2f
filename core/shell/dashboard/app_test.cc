#include "core/shell/dashboard/app.h"

#include <gtest/gtest.h>

#include "core/shell/planner/classes.h"
#include "lib/http/recorder.h"
#include "lib/json/reader.h"

namespace fernwick::dashboard {
namespace {

appcore::Facts OneFolder() {
  appcore::Facts f;
  f.rev = 7;
  f.home = "/home/a";
  f.host = {.version = "1.0.0", .os = "linux", .port = 1212, .implemented = {"host.quit", "folder.trust", "folder.serve"}};
  f.folders = {{.id = "f1", .name = "Notes", .path = "/home/a/Notes", .origin = {.kind = "local"}, .trusted = true,
                .on_this_computer = true}};
  return f;
}

class FakeCore : public Core {
 public:
  shellapi::SnapshotView Snapshot() override { return {7, appcore::SnapshotJSON(Built())}; }
  appcore::Snapshot Built() override {
    ++gatherings;
    return appcore::Build(OneFolder());
  }
  shellapi::Outcome Do(const base::Context&, const shellapi::Action& a) override {
    actions.push_back(a);
    shellapi::Outcome o{Snapshot(), std::nullopt};
    if (a.type == "host.setPort") {
      o.refusal = shellapi::Refusal();
      o.refusal->code = "port-invalid";
      o.refusal->field = "port";
    }
    if (a.type == "folder.trust") {
      o.refusal = shellapi::Refusal();
      o.refusal->code = "pending";
    }
    return o;
  }
  std::function<void()> Subscribe(std::shared_ptr<shellapi::Inbox> inbox) override {
    ++subscribed;
    for (const auto& s : to_publish) inbox->PutSnapshot(s);
    if (close_after) inbox->CloseSnapshots();
    return [this] { ++cancelled; };
  }
  CanRule NativeRule() override { return native; }
  std::string OS() override { return "linux"; }
  json::Value Conflicts() override { return json::Value::MakeArray(); }
  json::Value Templates() override { return json::Value::MakeArray().Append(json::Value::MakeObject().Set("id", "kanban")); }

  std::vector<shellapi::Action> actions;
  std::vector<shellapi::SnapshotView> to_publish;
  bool close_after = true;
  int subscribed = 0, cancelled = 0, gatherings = 0;
  CanRule native;
};

class AppTest : public ::testing::Test {
 protected:
  http::ResponseRecorder Call(std::string_view method, std::string_view path, std::string body = {}) {
    http::Request r = http::Request::Make(method, path, std::move(body));
    http::ResponseRecorder w;
    app.ServeHTTP(w, r);
    return w;
  }
  FakeCore core;
  App app{core, nullptr, nullptr};
};

TEST_F(AppTest, ViewTakesPowersAwayWithoutNativeGrants) {
  auto w = Call("GET", "/api/app/snapshot");
  ASSERT_EQ(w.status(), 200);
  EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-store");
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "application/json; charset=utf-8");
  auto v = json::Read(w.body());
  ASSERT_TRUE(v);
  const json::Value& can = (*v)["host"]["can"];
  ASSERT_TRUE(can.IsObject());
  EXPECT_EQ(can.size(), appcore::ActionTypes().size());
  for (std::string_view type : appcore::ActionTypes()) {
    if (appcore::ClassOf(type, "") == appcore::kClassGrants) {
      EXPECT_FALSE(can[type].BoolOr(true)) << type;
    }
  }
  EXPECT_TRUE(can["host.quit"].BoolOr(false));
  const json::Value& folder = (*v)["folders"][0];
  EXPECT_FALSE(folder["can"]["serve"].BoolOr(true));
  EXPECT_EQ(folder["why"]["serve"]["code"].StringOr(""), "needs-app");
  EXPECT_EQ(folder["why"]["serve"]["text"].StringOr(""),
            "This action needs your approval. Approve it in Fernwick first.");
  // The state model's own snapshot is untouched.
  auto raw = json::Read(core.Snapshot().json);
  EXPECT_TRUE((*raw)["host"]["can"]["folder.trust"].BoolOr(false));
  // Key order of the snapshot is kept: the view starts as the snapshot does.
  EXPECT_EQ(w.body().substr(0, 12), core.Snapshot().json.substr(0, 12));
}

TEST_F(AppTest, ViewWithNativeGrantsFollowsTheNativeRule) {
  core.native = [](const std::map<std::string, bool>& can) {
    auto out = can;
    out["host.quit"] = false;
    return out;
  };
  auto v = json::Read(Call("GET", "/api/app/snapshot").body());
  EXPECT_FALSE((*v)["host"]["can"]["host.quit"].BoolOr(true));
  EXPECT_TRUE((*v)["host"]["can"]["folder.trust"].BoolOr(false));
  EXPECT_FALSE((*v)["folders"][0]["why"]["serve"].IsObject() &&
               (*v)["folders"][0]["why"]["serve"]["code"].StringOr("") == "needs-app");
}

TEST_F(AppTest, MalformedActionsAreRefused) {
  const std::string id100(100, 'a'), id101(101, 'a');
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {R"({"id":"a1","type":"host.quit","extra":1})", 400},
      {R"({"id":")" + id101 + R"(","type":"host.quit"})", 400},
      {R"({"id":"","type":"host.quit"})", 400},
      {R"({"id":"a1","type":""})", 400},
      {"not json", 400},
      {R"({"id":"a1","type":"host.quit","args":")" + std::string(70000, 'x') + "\"}", 400},
      {R"({"id":")" + id100 + R"(","type":"host.quit"})", 200},
  };
  for (const Case& c : cases) {
    auto w = Call("POST", "/api/app/actions", c.body);
    EXPECT_EQ(w.status(), c.status) << c.body.substr(0, 60);
    if (c.status == 400) {
      EXPECT_EQ(w.body(), "{\"error\":\"Bad Request\",\"reason\":\"bad-arguments\"}\n");
    }
  }
  EXPECT_EQ(core.actions.size(), 1u);
}

TEST_F(AppTest, ActionAnswers) {
  auto refused = Call("POST", "/api/app/actions", R"({"id":"p1","type":"host.setPort","args":{"port":1023}})");
  EXPECT_EQ(refused.status(), 409);
  EXPECT_EQ(refused.body(),
            "{\"refusal\":{\"code\":\"port-invalid\",\"field\":\"port\",\"text\":\"Enter a port number between 1024 "
            "and 65535.\"}}\n");
  ASSERT_EQ(core.actions.size(), 1u);
  EXPECT_EQ(core.actions[0].args, R"({"port":1023})");

  auto pending = Call("POST", "/api/app/actions", R"({"id":"t1","type":"folder.trust"})");
  EXPECT_EQ(pending.status(), 202);
  auto v = json::Read(pending.body());
  ASSERT_TRUE(v) << pending.body();
  EXPECT_TRUE((*v)["pending"].BoolOr(false));
  EXPECT_EQ((*v)["text"].StringOr(""), "Answer the Fernwick dialog to finish.");
  EXPECT_FALSE((*v)["snapshot"]["host"]["can"]["folder.trust"].BoolOr(true));

  auto ok = Call("POST", "/api/app/actions", R"({"id":"q1","type":"host.quit"})");
  EXPECT_EQ(ok.status(), 200);
  EXPECT_TRUE(ok.body().starts_with("{\"snapshot\":{"));
}

TEST_F(AppTest, FixedPathsAndMethods) {
  struct Case {
    std::string_view method, path;
    int status;
  } cases[] = {{"GET", "/api/app/actions", 405},   {"POST", "/api/app/menu", 405},   {"GET", "/api/app/nothing", 404},
               {"GET", "/api/app/templates", 200}, {"GET", "/api/app/conflicts", 200}, {"GET", "/api/app/folders/x/list", 404},
               {"GET", "/api/app/documents/d/versions", 404}};
  for (const Case& c : cases) {
    auto w = Call(c.method, c.path);
    EXPECT_EQ(w.status(), c.status) << c.method << " " << c.path;
    EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-store");
  }
  EXPECT_EQ(Call("GET", "/api/app/templates").body(), "{\"templates\":[{\"id\":\"kanban\"}]}\n");
  EXPECT_EQ(Call("GET", "/api/app/conflicts").body(), "{\"conflicts\":[]}\n");
  EXPECT_EQ(Call("GET", "/api/app/actions").body(), "{\"error\":\"Method Not Allowed\",\"reason\":\"unsupported\"}\n");
}

TEST_F(AppTest, MenuRows) {
  auto w = Call("GET", "/api/app/menu");
  ASSERT_EQ(w.status(), 200);
  // The rows and the table of what may run come from one gathering.
  EXPECT_EQ(core.gatherings, 1);
  EXPECT_NE(w.body().find("{\"action\":null,\"children\":[],\"enabled\":false,\"id\":\"-\",\"separator\":true,\"title\":\"\"}"),
            std::string::npos)
      << w.body();
  // Every row with an action whose type the view's can holds false is disabled
  // but keeps its action.
  auto v = json::Read(w.body());
  ASSERT_TRUE(v);
  auto view = json::Read(app.View().json);
  int with_action = 0;
  std::function<void(const json::Value&)> walk = [&](const json::Value& rows) {
    for (const json::Value& row : rows.array()) {
      ASSERT_TRUE(row.Find("children") && row.Find("action") && row.Find("title"));
      if (row["action"].IsObject()) {
        ++with_action;
        std::string type(row["action"]["type"].StringOr(""));
        if (!(*view)["host"]["can"][type].BoolOr(false)) {
          EXPECT_FALSE(row["enabled"].BoolOr(true)) << type;
        }
        EXPECT_TRUE(row["action"]["args"].IsObject());
      }
      walk(row["children"]);
    }
  };
  walk((*v)["rows"]);
  EXPECT_GT(with_action, 0);
}

TEST_F(AppTest, EventStreamSendsTheViewThenEachPublishedSnapshot) {
  // The same revision with other contents is a new snapshot, not the view
  // made of the one before.
  std::string renamed = core.Snapshot().json;
  renamed.replace(renamed.find("\"Notes\""), 7, "\"Renamed\"");
  core.to_publish = {{7, renamed}};
  auto w = Call("GET", "/api/app/events");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/event-stream");
  EXPECT_TRUE(w.body().starts_with("event: snapshot\ndata: {\"type\":\"snapshot\",\"rev\":7,\"snapshot\":{")) << w.body();
  const size_t second = w.body().find("\n\nevent: snapshot\ndata: {\"type\":\"snapshot\",\"rev\":7,");
  ASSERT_NE(second, std::string::npos) << w.body();
  EXPECT_EQ(w.body().find("\"Renamed\""), w.body().find("\"Renamed\"", second)) << w.body();
  EXPECT_NE(w.body().find("\"Renamed\""), std::string::npos) << w.body();
  EXPECT_EQ(w.body().find("\"folder.trust\":true"), std::string::npos);
  EXPECT_EQ(core.subscribed, 1);
  EXPECT_EQ(core.cancelled, 1);
}

// Fails every write after the first ping went out.
class PingStopper : public http::ResponseRecorder {
 public:
  base::Status Write(std::string_view data) override {
    if (pinged) return base::Fail("gone");
    if (data == ": ping\n\n") pinged = true;
    return ResponseRecorder::Write(data);
  }
  bool pinged = false;
};

TEST_F(AppTest, EventStreamPingsWhileNothingChanges) {
  core.close_after = false;
  app.SetPing(std::chrono::milliseconds(1));
  http::Request r = http::Request::Make("GET", "/api/app/events");
  PingStopper w;
  app.ServeHTTP(w, r);
  EXPECT_TRUE(w.pinged);
  EXPECT_TRUE(w.body().ends_with("\n\n: ping\n\n"));
  EXPECT_EQ(core.cancelled, 1);
}

// A writer that cannot stream.
class NoFlush : public http::ResponseRecorder {
 public:
  base::Status Flush() override { return base::Fail("http: flush not supported"); }
};

TEST_F(AppTest, EventStreamNeedsAFlushingWriter) {
  http::Request r = http::Request::Make("GET", "/api/app/events");
  NoFlush w;
  app.ServeHTTP(w, r);
  EXPECT_EQ(w.status(), 500);
  EXPECT_EQ(w.body(), "{\"error\":\"Internal Server Error\"}\n");
  EXPECT_EQ(core.cancelled, 1);
}

}  // namespace
}  // namespace fernwick::dashboard
