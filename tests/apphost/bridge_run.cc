#include "tests/apphost/bridge_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/trust/code_identity/codeset.h"
#include "lib/json/writer.h"

namespace fernwick::testing {

namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

constexpr char kShellSecret[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

json::Value Canon(const json::Value& v) {
  if (v.IsArray()) {
    json::Array out;
    for (const json::Value& x : v.array()) out.push_back(Canon(x));
    return json::Value(std::move(out));
  }
  if (!v.IsObject()) return v;
  std::vector<json::Member> members;
  for (const json::Member& m : v.object()) members.push_back({m.key, Canon(m.value)});
  std::sort(members.begin(), members.end(), [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
  return json::Value(json::Object::Adopt(std::move(members)));
}

}  // namespace

const char kBeginScript[] =
    "function begin(name, m) { replies[name] = null;"
    " window.webkit.messageHandlers.wisp.postMessage(m).then(r => { replies[name] = r }); return true }";

std::string BridgePage(const std::string& can) {
  return fmt::format(
      R"(<!doctype html><html><head><title>Bridge</title><script type="text/x-wisp-app">)"
      R"({{"window":{{"width":800,"height":600}},"can":{}}}</script></head><body><h1>Bridge</h1><script>)"
      "window.replies = {{}}; window.events = []; window.framed = {{}};"
      "addEventListener('wispapp', e => events.push(e.detail));"
      "addEventListener('message', e => {{ if (e.data && e.data.frame) framed[e.data.frame] = e.data.reply }});"
      "{}</script></body></html>\n",
      can, kBeginScript);
}

std::string Text(const json::Value& v) { return json::Write(Canon(v)).value_or("?"); }
std::string Norm(const std::string& text) { return Text(ParseJSON(text)); }

BridgeRun::~BridgeRun() {
  page_.reset();
  StopCore();
}

void BridgeRun::StopCore() {
  if (core_.pid() > 0 && !core_.Exited()) {
    core_.CloseStdin();
    if (!core_.WaitFor(seconds(30)).value_or(std::nullopt)) ::kill(core_.pid(), SIGKILL), (void)core_.WaitFor(seconds(10));
  }
}

SeedApp BridgeRun::Own() const { return {"fedcba9876543210", "Notes", run_.f.home + "/notes/notes.html", "", "yours"}; }

SeedApp BridgeRun::Elsewhere() const {
  return {"0123456789abcdef", "Tally", run_.f.home + "/elsewhere/tally.html", "", "elsewhere"};
}

bool BridgeRun::Open(const SeedApp& app, const std::string& html, const std::string& fields, const std::string& lead) {
  Seed({{app, html}}, fields);
  return AcceptCode(app, html) && StartCore() && OpenApp(app) && Connect(lead);
}

void BridgeRun::Seed(const std::vector<std::pair<SeedApp, std::string>>& apps, const std::string& fields) {
  std::vector<SeedApp> seeds;
  for (const auto& [app, html] : apps) {
    WriteFile(app.document, html);
    seeds.push_back(app);
  }
  run_.Prepare(seeds, "", fmt::format(R"(,"trustedFolders":["{}/notes"]{})", run_.f.home, fields));
}

bool BridgeRun::OpenApp(const SeedApp& app) {
  const std::string app_json = run_.f.home + "/.local/share/fernwick-apps/" + app.id + "/app.json";
  if (!Eventually([&] { return fs::exists(app_json); }, seconds(60))) return false;
  RawAnswer opened = Act("app.open", fmt::format(R"({{"id":"{}"}})", app.id));
  EXPECT_EQ(opened.status, 200) << opened.body;
  return opened.status == 200;
}

bool BridgeRun::Connect(const std::string& lead, const std::string& ready) {
  auto target = run_.Page(lead, seconds(180));
  if (!target) return false;
  page_ = DevToolsPage::Connect(std::string((*target)["webSocketDebuggerUrl"].StringOr("")));
  if (!page_) {
    ADD_FAILURE() << "no debugging connection to " << Text(*target);
    return false;
  }
  return Until(ready);
}

bool BridgeRun::AcceptCode(const SeedApp& app, const std::string& html) {
  const std::string store = run_.f.config_dir + "/apps/installed-v2.json";
  std::string text = Slurp(store);
  const auto set = codeset::Of(html);
  const std::string owner = "\"owner\":" + json::Quoted(app.owner);
  const size_t at = text.find(owner);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no app of " << app.owner << " in " << text;
    return false;
  }
  text.insert(at + owner.size(), fmt::format(R"(,"code":{{"accepted":["{}"]}})", set ? set->HashV2 : ""));
  WriteFile(store, text);
  return true;
}

bool BridgeRun::StartCore() {
  base::ProcessOptions o;
  log_ = run_.f.root + "/core.log";
  o.argv = {"/bin/sh", "-c", "exec \"$0\" --shell-stdin 2>>\"$1\"", run_.f.Program(), log_};
  o.env = run_.f.Env();
  o.in = base::Stdio::kPipe;
  o.out = base::Stdio::kPipe;
  o.err = base::Stdio::kNull;
  auto p = base::Process::Start(o);
  if (!p) return false;
  core_ = std::move(*p);
  if (!core_.WriteStdin(std::string(R"({"v":1,"secret":")") + kShellSecret + "\"}\n")) return false;
  std::string line;
  const auto until = std::chrono::steady_clock::now() + seconds(60);
  char c;
  while (std::chrono::steady_clock::now() < until && ::read(core_.stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
  if (!line.starts_with("READY ")) return false;
  const json::Value ready = ParseJSON(line.substr(6));
  const std::string shell(ready["shell"].StringOr(""));
  shell_port_ = std::atoi(shell.c_str() + shell.rfind(':') + 1);
  return shell_port_ > 0;
}

RawAnswer BridgeRun::Act(const std::string& type, const std::string& args) {
  const std::string body = fmt::format(R"({{"id":"a{}","type":"{}","args":{}}})", acts_++, type, args);
  return ParseAnswer(RawExchange(
      shell_port_, fmt::format("POST /shell/v1/actions HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n"
                               "Authorization: Bearer {}\r\nContent-Length: {}\r\n\r\n{}",
                               shell_port_, kShellSecret, body.size(), body)));
}

json::Value BridgeRun::Snapshot() {
  return ParseJSON(ParseAnswer(RawExchange(shell_port_, fmt::format("GET /shell/v1/snapshot HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                                                    "Connection: close\r\nAuthorization: Bearer {}\r\n\r\n",
                                                                    shell_port_, kShellSecret)))
                       .body);
}

json::Value BridgeRun::Pending(const std::string& kind) {
  const json::Value snap = Snapshot();
  for (const json::Value& r : snap["requests"].array())
    if (r["kind"].StringOr("") == kind) return r;
  return json::Value();
}

json::Value BridgeRun::Question(const std::string& kind) {
  json::Value found;
  Eventually([&] { return !(found = Pending(kind)).IsNull(); }, seconds(60));
  return found;
}

bool BridgeRun::Answer(const std::string& kind, const std::string& answer) {
  for (int i = 0; i < 5; i++) {
    const json::Value q = Question(kind);
    if (q.IsNull()) {
      ADD_FAILURE() << "no " << kind << " question in " << Text(Snapshot()["requests"]);
      return false;
    }
    const RawAnswer done = Act("request.answer", fmt::format(R"({{"id":"{}","revision":{},"answer":"{}"}})",
                                                            q["id"].StringOr(""), q["revision"].IntOr(0), answer));
    if (done.status == 200) return true;
    std::fprintf(stderr, "request.answer: %d %s\n", done.status, done.body.c_str());
  }
  return false;
}

json::Value BridgeRun::Call(const std::string& message) {
  return page_->Evaluate("window.webkit.messageHandlers.wisp.postMessage(" + message + ")");
}

void BridgeRun::Begin(const std::string& name, const std::string& message) {
  EXPECT_TRUE(page_->Evaluate(fmt::format("begin({}, {})", json::Quoted(name), message)).BoolOr(false)) << name;
}

json::Value BridgeRun::Ended(const std::string& name) {
  const std::string expr = fmt::format("replies[{}]", json::Quoted(name));
  Until(expr + " != null");
  return page_->Evaluate(expr);
}

bool BridgeRun::Until(const std::string& expression) {
  return Eventually([&] { return page_ && page_->Evaluate("!!(" + expression + ")").BoolOr(false); }, seconds(120));
}

std::string BridgeRun::Log() { return Slurp(log_); }

}  // namespace fernwick::testing
