// Agent sessions of a running core: a trusted page linked to a live Claude
// Code or Antigravity conversation through the agent lane, Send to Agent
// relayed into it (or a stopped conversation resumed), and an edit turn
// over the page helper bus that the conversation carries out through the
// lane, finished by `fernwick agent done` and undone.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/http/plain_client.h"
#include "lib/http/raw_conn_for_test.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/agent_sessions/live_session.h"
#include "tests/host/login_agents.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPage[] = "<!DOCTYPE html><html><body><p>Hi</p></body></html>";
constexpr char kLive[] = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr char kStopped[] = "0a1b2c3d-0000-4000-8000-00000000000b";
constexpr char kAgy[] = "0a1b2c3d-0000-4000-8000-00000000000c";

class AgentSessions : public OpenedPage {
 protected:
  void SetUp() override {
    bin_ = PutAgentsOnLoginPath(f, {"claude", "agy"});
    // The fernwick the agent runs to report is the built one.
    fs::create_symlink(f.Program(), bin_ + "/fernwick");
    f.KeepTrustedFoldersUnserved();
    Start(kPage, R"("workspaceFolders": [{"path": ")" + f.home + R"(/notes"}])");
    lane_token_ = base::ReadFile(f.config_dir + "/agent-token")->substr(0, 64);
  }
  void TearDown() override {
    for (auto& p : live_) (void)p.KillGroup(SIGKILL), (void)p.Wait();
    OpenedPage::TearDown();
  }

  // Starts live_session.py of kind for conversation id; waits for "ready".
  // Its edits wait for Go().
  void Live(const std::string& kind, const std::string& id) {
    auto p = StartLiveSession({kind, f.home, id, f.home + "/notes", LiveLog(), std::to_string(port),
                               f.config_dir + "/agent-token", "<p>Hi</p>", "<p>Edited</p>", GoFile()});
    ASSERT_TRUE(p);
    live_.push_back(std::move(*p));
  }
  std::string LiveLog() const { return f.root + "/live.jsonl"; }
  std::string GoFile() const { return f.root + "/live-go"; }
  // Lets the live conversation carry out the edit it was sent.
  void Go() { ASSERT_TRUE(base::WriteFile(GoFile(), "go")); }
  std::vector<json::Value> Lines(const std::string& path) {
    std::vector<json::Value> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (auto v = json::Read(line)) out.push_back(std::move(*v));
    }
    return out;
  }
  std::vector<json::Value> Calls() { return Lines(bin_ + "/calls.jsonl"); }

  struct LaneAnswer {
    int status = 0;
    json::Value json;
  };
  LaneAnswer Lane(const std::string& method, const std::string& target, const std::string& body = "") {
    http::PlainRequest r;
    r.method = method;
    r.port = port;
    r.target = "/_/agent/v1" + target;
    r.body = body;
    r.timeout = std::chrono::seconds(30);
    r.header.Set("Authorization", "Bearer " + lane_token_);
    auto a = client_.Fetch(r, 1 << 20);
    EXPECT_TRUE(a.has_value());
    if (!a) return {};
    return {a->status, json::Read(a->body).value_or(json::Value())};
  }
  static std::string Str(const json::Value& v, std::string_view outer, std::string_view key) {
    const json::Value* o = outer.empty() ? &v : (v.IsObject() ? v.object().Find(outer) : nullptr);
    const json::Value* f = o && o->IsObject() ? o->object().Find(key) : nullptr;
    return f && f->IsString() ? f->string() : "<none>";
  }
  void Bind(const std::string& kind, const std::string& session) {
    json::Value b = json::Value::MakeObject();
    b.Set("path", doc);
    b.Set("kind", kind);
    b.Set("session", session);
    LaneAnswer a = Lane("POST", "/bindings", *json::Write(b));
    ASSERT_EQ(a.status, 200) << *json::Write(a.json);
  }

  // Send to Agent pressed on the page.
  RawAnswer SendToAgent(const std::string& body) {
    return ParseAnswer(RawExchange(
        port, "POST /_/agent-send/" + token + " HTTP/1.1\r\nHost: " + site_host +
                  "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nOrigin: http://" + site_host +
                  "\r\nDocument-URL: " + url + "\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body,
        60000));
  }
  static json::Value J(const RawAnswer& a) { return json::Read(a.body).value_or(json::Value()); }

  // The ai-edit helper over the bus with payload; the stream opened first.
  std::unique_ptr<http::RawConnForTest> Helper(const std::string& id, const std::string& payload) {
    auto stream = std::make_unique<http::RawConnForTest>(
        port, "GET /_/wire/subscribe?file=" + doc + " HTTP/1.1\r\nHost: " + site_host + "\r\n\r\n");
    EXPECT_TRUE(stream->ReadUntil({"\r\n\r\n"})) << stream->data();
    std::string body = R"({"type":"wire/request","id":")" + id + R"(","helper":"ai-edit","file":")" + doc +
                       R"(","payload":)" + payload + "}";
    RawAnswer sent = ParseAnswer(RawExchange(port, "POST /_/wire/send HTTP/1.1\r\nHost: " + site_host +
                                                       "\r\nContent-Type: application/json\r\nSave-Token: " + token +
                                                       "\r\nContent-Length: " + std::to_string(body.size()) +
                                                       "\r\nConnection: close\r\n\r\n" + body));
    EXPECT_EQ(sent.status, 200) << sent.body;
    return stream;
  }
  // The handle the session list gives the live conversation.
  std::string ListHandle() {
    auto s = Helper("l1", R"({"op":"list-sessions"})");
    EXPECT_TRUE(s->ReadUntil({R"("type":"wire/done")", R"("type":"wire/error")"})) << s->data();
    size_t at = s->data().find(R"("handle":"s_)");
    EXPECT_NE(at, std::string::npos) << s->data();
    EXPECT_NE(s->data().find(R"("enabled":true)"), std::string::npos) << s->data();
    if (at == std::string::npos) return "";
    size_t start = s->data().find("s_", at);
    return s->data().substr(start, 18);
  }

  std::string bin_, lane_token_;
  std::vector<base::Process> live_;
  http::PlainClient client_;
};

TEST_F(AgentSessions, LaneLinksAndReports) {
  LaneAnswer codex = Lane("POST", "/bindings", R"({"path":")" + doc + R"(","kind":"codex","session":")" + kLive + "\"}");
  EXPECT_EQ(codex.status, 400);
  EXPECT_EQ(Str(codex.json, "error", "message"),
            "That is not a link Fernwick can store. Name an absolute path, claude or agy, and a session id.");
  LaneAnswer ok = Lane("POST", "/bindings", R"({"path":")" + doc + R"(","kind":"claude","session":")" + kLive + "\"}");
  ASSERT_EQ(ok.status, 200);
  EXPECT_TRUE(base::IsLowerHex(Str(ok.json, "", "id"), 32));
  EXPECT_EQ(Str(ok.json, "", "source"), "agent-lane");
  EXPECT_EQ(Str(Lane("GET", "/bindings?path=" + doc).json, "", "id"), Str(ok.json, "", "id"));
  LaneAnswer report = Lane("POST", "/turns/turn_0123456789abcdef01234567/done", R"({"note":"x"})");
  EXPECT_EQ(report.status, 404);
  EXPECT_EQ(Str(report.json, "error", "message"), "No live turn is running under that turn id.");
}

TEST_F(AgentSessions, SendToAgentRelaysOncePerPressAndLimitsTheRate) {
  EXPECT_EQ(SendToAgent(R"({"mode":"edit"})").status, 400);
  EXPECT_EQ(Str(J(SendToAgent(R"({"mode":"edit"})")), "", "code"), "invalid_request");
  RawAnswer unbound = SendToAgent("{}");
  EXPECT_EQ(Str(J(unbound), "", "code"), "not_bound");
  EXPECT_EQ(Str(J(unbound), "", "message"), "This HTML file is not linked to an agent session.");

  Live("claude", kLive);
  Bind("claude", kLive);
  std::ofstream(bin_ + "/script.json") << R"({"relay": {"claude": {"sleep": 3}}})";
  // Two presses at once: one delivery, one answer for both.
  auto first = std::async(std::launch::async, [&] { return SendToAgent(R"({"mode":"notify"})"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the second joins the first's delivery
  RawAnswer second = SendToAgent("{}");
  RawAnswer one = first.get();
  EXPECT_EQ(one.body, R"({"ok":true,"via":"message","target":"Claude Code","busy":false})") << one.body;
  EXPECT_EQ(second.body, one.body);
  (void)UntilLogged(LiveLog(), 1);
  ASSERT_EQ(Lines(LiveLog()).size(), 1u);
  std::string message = Lines(LiveLog())[0]["message"].string();
  EXPECT_TRUE(base::HasPrefix(message, "Send to Agent was pressed on " + doc + ". Read the answers with: scrivel collect '" +
                                           doc + "'\n"))
      << message;
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  std::vector<std::string> argv;
  for (const auto& a : calls[0]["argv"].array()) argv.push_back(a.string());
  EXPECT_EQ(argv, (std::vector<std::string>{"-p", "--model", "haiku", "--dangerously-skip-permissions", "--tools",
                                            "SendMessage", "--strict-mcp-config", "--no-session-persistence",
                                            "--output-format", "stream-json", "--verbose"}));
  std::ofstream(bin_ + "/script.json") << "{}";
  EXPECT_EQ(Str(J(SendToAgent("{}")), "", "via"), "message");
  EXPECT_EQ(Str(J(SendToAgent(R"({"action":"review"})")), "", "via"), "message");
  RawAnswer fourth = SendToAgent("{}");
  EXPECT_EQ(Str(J(fourth), "", "code"), "rate_limited");
  EXPECT_EQ(Str(J(fourth), "", "message"), "Too many messages sent. Wait a moment and try again.");
  EXPECT_EQ(Lines(f.config_dir + "/agent/activity.jsonl").size(), 3u);
}

TEST_F(AgentSessions, StoppedClaudeIsResumedAndAgyIsRelayedWithSendMessageOnly) {
  fs::create_directories(f.home + "/.claude/projects/-notes");
  std::ofstream(f.home + "/.claude/projects/-notes/" + std::string(kStopped) + ".jsonl")
      << R"({"cwd":")" << f.home << "/notes\"}\n";
  Bind("claude", kStopped);
  RawAnswer resumed = SendToAgent("{}");
  EXPECT_EQ(resumed.body, R"({"ok":true,"via":"resume","target":"Claude Code","busy":false})") << resumed.body;
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  const json::Array& argv = calls[0]["argv"].array();
  ASSERT_EQ(argv.size(), 6u);
  EXPECT_EQ(argv[0].string() + " " + argv[1].string() + " " + argv[2].string() + " " + argv[3].string() + " " +
                argv[4].string(),
            std::string("--bg --resume ") + kStopped + " --permission-mode acceptEdits");
  EXPECT_TRUE(base::HasPrefix(argv[5].string(), "Send to Agent was pressed on "));
  EXPECT_EQ(calls[0]["cwd"].string(), f.home + "/notes");
  RawAnswer again = SendToAgent("{}");
  EXPECT_EQ(Str(J(again), "", "code"), "resume_cooldown");
  EXPECT_EQ(Str(J(again), "", "message"), "Fernwick just started this session. Wait a moment and send again.");

  Live("agy", kAgy);
  Bind("agy", kAgy);
  RawAnswer agy = SendToAgent("{}");
  EXPECT_EQ(Str(J(agy), "", "target"), "Antigravity") << agy.body;
  calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1]["argv"][0].string(), "--model");
  EXPECT_EQ(calls[1]["argv"][1].string(), "gemini-4-hydrogen-low");
  std::string all = *json::Write(calls[1]["argv"]);
  EXPECT_EQ(all.find("dangerously"), std::string::npos) << all;
  const json::Value& perms = calls[1]["settings"]["permissions"];
  EXPECT_EQ(*json::Write(perms["allow"]), R"j(["send_message(*)"])j");
  EXPECT_NE(json::Write(perms["deny"])->find("command(*)"), std::string::npos);
}

TEST_F(AgentSessions, EditTurnSettlesAtDoneAndUndoes) {
  Live("claude", kLive);
  std::string handle = ListHandle();
  ASSERT_EQ(handle.size(), 18u);
  auto turn = Helper("t1", R"({"sessionHandle":")" + handle +
                               R"(","elementHTML":"<p>Hi</p>","tag":"p","comment":"say edited"})");
  // Delivered, the turn waits for the edit; then the agent edits.
  ASSERT_TRUE(turn->ReadUntil({"Waiting for edits", R"("type":"wire/error")"})) << turn->data();
  EXPECT_NE(turn->data().find("Sent to Live one"), std::string::npos) << turn->data();
  EXPECT_EQ(turn->data().find("Editing in"), std::string::npos) << turn->data();
  Go();
  ASSERT_TRUE(turn->ReadUntil({"Editing in Live one", R"("type":"wire/error")"})) << turn->data();
  // The agent saved through the lane (its answer logged just after); the
  // turn waits for its report.
  (void)UntilLogged(LiveLog(), 2);
  std::vector<json::Value> live = Lines(LiveLog());
  ASSERT_EQ(live.size(), 2u) << *json::Write(json::Value(json::Array(live.begin(), live.end())));
  EXPECT_EQ(live[1]["saved"].number().value(), 200);
  std::string id = live[1]["turn"].string();
  ASSERT_TRUE(base::HasPrefix(id, "turn_") && id.size() == 29) << id;
  const std::string envelope = f.config_dir + "/agent/turns/" + id + ".json";
  ASSERT_TRUE(fs::exists(envelope));
  EXPECT_EQ(base::Stat(envelope)->perm(), 0600u);
  EXPECT_NE(base::ReadFile(envelope)->find("\"operationId\": \"session-turn:" + id + "\""), std::string::npos);
  EXPECT_EQ(OnDisk(), "<!DOCTYPE html><html><body><p>Edited</p></body></html>");

  RunOutput status = RunFernwick(f, {"agent", "status", id, "reading"});
  EXPECT_EQ(status.out, "ok " + id + "\n") << status.err;
  ASSERT_TRUE(turn->ReadUntil({R"("text":"reading")"})) << turn->data();
  RunOutput done = RunFernwick(f, {"agent", "done", id, "--note", "fixed"});
  EXPECT_EQ(done.code, 0) << done.err;
  ASSERT_TRUE(turn->ReadUntil({R"("type":"wire/done")", R"("type":"wire/error")"})) << turn->data();
  EXPECT_NE(turn->data().find(R"("mode":"session")"), std::string::npos) << turn->data();
  EXPECT_NE(turn->data().find(R"("undoAvailable":true)"), std::string::npos) << turn->data();
  EXPECT_NE(turn->data().find(R"("note":"fixed")"), std::string::npos) << turn->data();
  EXPECT_FALSE(fs::exists(envelope));

  auto undo = Helper("u1", R"({"op":"undo-turn","turnId":")" + id + "\"}");
  ASSERT_TRUE(undo->ReadUntil({R"("type":"wire/done")", R"("type":"wire/error")"})) << undo->data();
  EXPECT_EQ(OnDisk(), kPage);
  // Someone else saves; a second undo is skipped.
  RawAnswer page = Get(url.substr(url.find('/', 7)), "Sec-Fetch-Dest: document\r\n");
  RawAnswer saved = Save("<!DOCTYPE html><html><body><p>Mine</p></body></html>",
                         "If-Match: " + HTMLAttr(page.body, "documentetag") + "\r\nSave-ID: tab-9\r\n");
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto again = Helper("u2", R"({"op":"undo-turn","turnId":")" + id + "\"}");
  ASSERT_TRUE(again->ReadUntil({R"("type":"wire/done")", R"("type":"wire/error")"})) << again->data();
  EXPECT_NE(again->data().find("This HTML file changed after the turn finished, so Undo was skipped."),
            std::string::npos)
      << again->data();
}

}  // namespace
}  // namespace fernwick::testing
