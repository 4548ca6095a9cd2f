#include "tests/app_ai/app_ai_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/trust/code_identity/codeset.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/host/login_agents.h"

namespace fernwick::testing {

namespace fs = std::filesystem;

std::string AppPage(const std::string& title, const std::string& can) {
  return fmt::format(R"(<!doctype html><html><head><title>{0}</title><script type="text/x-wisp-app">)"
                     R"({{"window":{{"width":800,"height":600}},"can":[{1}]}}</script></head><body><h1>{0}</h1>)"
                     "<script>function hello() {{ return 1; }}</script></body></html>\n",
                     title, can);
}

AICore::AICore(const std::vector<AIApp>& apps, const std::vector<std::string>& agents, const std::string& script,
               const std::string& extra_config) {
  agents_bin = PutAgentsOnLoginPath(f, agents, script);
  // The AI tools run an agent by its path with links resolved: copies, so
  // that the stand-ins read their script and log beside themselves here.
  for (const std::string& name : agents) {
    fs::remove(agents_bin + "/" + name);
    fs::copy_file(std::string(FW_SOURCE_DIR) + "/tests/fake_agents/" + name, agents_bin + "/" + name);
  }
  for (const char* module : {"fake_agent.py", "fake_aitools.py", "fake_relay.py", "fake_common.py"})
    fs::copy_file(std::string(FW_SOURCE_DIR) + "/tests/fake_agents/" + module, agents_bin + "/" + module);
  f.extra_env["FERNWICK_APP_WINDOW"] = FAKEWINDOW_JS;
  f.extra_env["MOCK_MODEL"] = "1";
  const std::string entries = f.home + "/.local/share/applications";
  fs::create_directories(entries);
  fs::create_directories(f.home + "/apps");
  fs::create_directories(f.base + "/fernwick/apps");
  std::string records;
  for (const AIApp& a : apps) {
    const std::string doc = f.home + "/apps/" + a.id + ".html";
    std::ofstream(doc, std::ios::binary) << a.page;
    auto identity = codeset::Of(a.page);
    const std::string entry = entries + "/fernwick-pageapp-" + a.id + ".desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=" << a.name << "\nX-Fernwick-InstallID=" << a.id
                         << "\n";
    if (!records.empty()) records += ",";
    records += fmt::format(
        R"({{"id":"{}","name":"{}","documentPath":"{}","launcherPath":"{}","installedAt":"2026-01-02T03:04:05Z",)"
        R"("owner":"yours","code":{{"accepted":["{}"]}}}})",
        a.id, a.name, doc, entry, identity ? identity->HashV2 : "");
  }
  std::ofstream(f.base + "/fernwick/apps/installed-v2.json")
      << R"({"version":2,"minReader":2,"apps":[)" << records << "]}";
  f.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{}{}}})", FreePort(), extra_config));
}

AICore::~AICore() { Stop(); }

bool AICore::Start() {
  windows.clear();
  app = std::make_unique<ShellApp>(f);
  return app->Boot();
}

void AICore::Stop() {
  windows.clear();
  if (!app) return;
  app->CloseStdin();
  app->Wait();
  app.reset();
}

FakeWindow* AICore::Open(const std::string& id) {
  fs::remove(f.home + "/fakewindow-" + id + ".port");
  RunOutput forward = RunFernwick(f, {"--app", id});
  if (forward.code != 0) {
    ADD_FAILURE() << "fernwick --app " << id << ": " << forward.code << " " << forward.err;
    return nullptr;
  }
  auto w = FakeWindow::Connect(f.home, id);
  if (!w) return nullptr;
  if (w->LoadPage("1").empty()) {
    ADD_FAILURE() << "the page of " << id << " came without a served token";
    return nullptr;
  }
  FakeWindow* got = w.get();
  windows[id] = std::move(w);
  return got;
}

json::Value AICore::Ask(FakeWindow& w, const std::string& call, const std::string& args, FakeWindow::Limit limit) {
  // Lines before this call cannot hold its reply: the search starts after
  // them, so that asks in a row cost the same however many came before.
  const size_t start = w.Lines().size();
  w.Call(call, "ai", "ask", args);
  return w.Find([&](const json::Value& v) { return v["type"].StringOr("") == "reply" && v["id"].StringOr("") == call; },
                start, limit);
}

std::vector<std::string> AICore::Texts(FakeWindow& w, const std::string& call) {
  std::vector<std::string> out;
  (void)w.Count([](const json::Value&) { return false; });
  for (const json::Value& l : w.Lines()) {
    if (l["type"].StringOr("") == "event" && l["id"].StringOr("") == call && l["name"].StringOr("") == "text")
      out.emplace_back(l["data"].StringOr(""));
  }
  return out;
}

std::string AICore::PickFolder(FakeWindow& w, const std::string& call, const std::string& folder) {
  w.Call(call, "files", "chooseFolder");
  json::Value go = w.Reply(call);
  if (!go["native"].BoolOr(false)) {
    ADD_FAILURE() << "chooseFolder: " << json::Write(go).value_or("");
    return "";
  }
  w.Send(R"({"type":"native","id":")" + call + R"(","value":{"path":)" + json::Write(json::Value(folder)).value_or("") +
         "}}");
  size_t at = 0;
  json::Value r = w.Find([&](const json::Value& v) { return v["type"].StringOr("") == "reply" && v["id"].StringOr("") == call && !v["native"].BoolOr(false); }, 0, FakeWindow::kWait, &at);
  return std::string(r["value"]["id"].StringOr(""));
}

void AICore::Script(const std::string& json) { std::ofstream(agents_bin + "/script.json") << json; }

std::vector<json::Value> AICore::AgentCalls() {
  std::vector<json::Value> out;
  for (const std::string& line : FileLines(agents_bin + "/calls.jsonl")) {
    if (auto v = json::Read(line)) out.push_back(std::move(*v));
  }
  return out;
}

std::vector<json::Value> AICore::Requests() {
  RawAnswer a = app->Call("GET", "/shell/v1/snapshot");
  json::Value snap = JSON(a.body);
  if (!snap["requests"].IsArray()) return {};
  return snap["requests"].array();
}

json::Value AICore::WaitRequest(const std::string& power, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    for (const json::Value& r : Requests()) {
      if (r["power"].StringOr("") == power) return r;
    }
    usleep(50000);
  }
  return json::Value();
}

RawAnswer AICore::Answer(const json::Value& request, const std::string& answer) {
  return app->Act(fmt::format(R"({{"id":"act{}","type":"request.answer","args":{{"id":"{}","revision":{},"answer":"{}"}}}})",
                              actions_++, request["id"].StringOr(""), request["revision"].IntOr(0), answer));
}

}  // namespace fernwick::testing
