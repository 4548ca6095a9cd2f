// Stopping an agent session's edit turn from the desktop app: the running
// turn is listed in the shell's snapshot, its stop ends the page's wait
// with "helper_cancelled", and the agent's later report finds no live turn.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "lib/http/raw_conn_for_test.h"
#include "tests/agent_sessions/live_session.h"
#include "lib/json/reader.h"
#include "tests/host/login_agents.h"
#include "tests/shelleffects/effects_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kLive[] = "0a1b2c3d-0000-4000-8000-00000000000a";

class TurnStop : public ShellEffects {
 protected:
  void TearDown() override {
    if (live_.pid() > 0) (void)live_.KillGroup(SIGKILL), (void)live_.Wait();
    ShellEffects::TearDown();
  }
  std::unique_ptr<http::RawConnForTest> Helper(const std::string& id, const std::string& payload) {
    auto s = std::make_unique<http::RawConnForTest>(app_->port,
                                      "GET /_/wire/subscribe?file=" + page_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    EXPECT_TRUE(s->ReadUntil("\r\n\r\n"));
    std::string body = R"({"type":"wire/request","id":")" + id + R"(","helper":"ai-edit","file":")" + page_ +
                       R"(","payload":)" + payload + "}";
    RawAnswer sent = ParseAnswer(RawExchange(app_->port, "POST /_/wire/send HTTP/1.1\r\nHost: " + host_ +
                                                             "\r\nContent-Type: application/json\r\nSave-Token: " +
                                                             token_ + "\r\nContent-Length: " +
                                                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                                             body));
    EXPECT_EQ(sent.status, 200) << sent.body;
    return s;
  }
  std::string page_, host_, token_;
  base::Process live_;
};

TEST_F(TurnStop, StopFromTheShellCancelsTheTurn) {
  PutAgentsOnLoginPath(f_, {"claude"});
  Start();
  page_ = Put("notes/page.html", "<!DOCTYPE html><html><body><p>Hi</p></body></html>");
  std::string url = Open(page_);
  host_ = url.substr(7, url.find('/', 7) - 7);
  token_ = TokenOf(Page(host_, url.substr(7 + host_.size())).body);
  ASSERT_FALSE(token_.empty());

  auto p = StartLiveSession({"claude", f_.home, kLive, f_.home + "/notes", f_.root + "/live.jsonl"});
  ASSERT_TRUE(p);
  live_ = std::move(*p);

  auto list = Helper("l1", R"({"op":"list-sessions"})");
  ASSERT_TRUE(list->ReadUntil(R"("type":"wire/done")")) << list->data();
  size_t at = list->data().find(R"("handle":"s_)");
  ASSERT_NE(at, std::string::npos) << list->data();
  std::string handle = list->data().substr(at + 10, 18);

  auto turn = Helper("t1", R"({"sessionHandle":")" + handle + R"(","elementHTML":"<p>Hi</p>","tag":"p","comment":"x"})");
  ASSERT_TRUE(turn->ReadUntil("Waiting for edits")) << turn->data();
  json::Value snap = Snapshot();
  std::string id;
  for (const json::Value& r : snap["runningNow"].array()) {
    if (r["appId"].StringOr("") != "agent-turn") continue;
    id = r["id"].StringOr("");
    EXPECT_EQ(r["label"].StringOr(""), "Editing in Live one");
    EXPECT_EQ(r["appName"].StringOr(""), "page.html");
    EXPECT_EQ(r["engine"].StringOr(""), "claude");
  }
  ASSERT_EQ(id.size(), 29u) << app_->Call("GET", "/shell/v1/snapshot").body;
  EXPECT_EQ(Act("app.stop", fmt::format(R"({{"id":"agent-turn","run":"{}"}})", id)).status, 200);
  ASSERT_TRUE(turn->ReadUntil(R"("type":"wire/error")")) << turn->data();
  EXPECT_NE(turn->data().find("helper_cancelled"), std::string::npos) << turn->data();
  RunOutput late = RunFernwick(f_, {"agent", "done", id});
  EXPECT_EQ(late.code, 2) << late.out << late.err;
}

}  // namespace
}  // namespace fernwick::testing
