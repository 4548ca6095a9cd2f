#include "tests/services/services_fixture.h"

#include <unistd.h>

#include <regex>

#include <fmt/format.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"

namespace fernwick::testing {

std::string ServicePage(bool keep_running, const std::string& tag, const std::string& body, const std::string& name) {
  return fmt::format(R"(<!doctype html>
<html><head><title>Notes</title>
<script type="text/x-wisp-app">
{{"window": "none", "provides": {{"name": "{}", "summary": "Keeps notes.", "keepRunning": {},
  "ops": {{"echo": {{"label": "Echo", "args": {{"text": {{"type": "string"}}}}}}, "crash": {{"label": "Crash"}}}}}}}}
</script>
<script type="text/x-wisp-service">
const tag = "{}";
service.op("echo", (args, ctx) => {{ ctx.progress({{half: true}}); return {{text: args.text, tag, caller: ctx.caller}}; }});
service.op("crash", () => {{ setTimeout(() => {{ throw new Error("boom"); }}, 0); return null; }});
</script>
</head><body>{}</body></html>
)",
                     name, keep_running ? "true" : "false", tag, body);
}

std::string PowerServicePage() {
  std::string page = ServicePage(false);
  page = base::ReplaceAll(page, R"("crash": {"label": "Crash"}})",
                          R"("crash": {"label": "Crash"}, "power": {"label": "Power", "args": {"power": {"type": "string"},
    "method": {"type": "string"}, "args": {"type": "object"}}}})");
  return base::ReplaceAll(page, "</script>\n</head>", R"(service.op("power", async (a) => {
  try { return {value: await service.power(a.power, a.method, a.args)}; } catch (e) { return {code: e.code, message: e.message}; }
});
</script>
</head>)");
}

std::string CallerPage(const std::string& title, const std::string& extra) {
  return fmt::format(R"(<!doctype html>
<html><head><title>{}</title>
<script type="text/x-wisp-app">{{"window": {{"width": 800, "height": 600}}, "can": ["service:notes"]}}</script>
</head><body><script>let n = 1;</script>{}</body></html>
)",
                     title, extra);
}

std::string Services::Missing() {
  if (!base::LookPath("node")) return "node is not installed";
  if (!base::LookPath("bwrap")) return "bubblewrap (bwrap) is not installed";
  return "";
}

void Services::StartServices(bool with_runtime) {
  if (with_runtime) {
    f_.extra_env["FERNWICK_SVC_NODE"] = *base::LookPath("node");
    f_.extra_env["FERNWICK_SVC_SCRIPT"] = std::string(FW_SOURCE_DIR) + "/core/apps/headless/svc.cjs";
  }
  Start();
}

std::string Services::InstallService(const std::string& rel, const std::string& page) {
  const std::string path = Put(rel, page);
  RawAnswer a = Act("app.install", fmt::format(R"({{"path":{}}})", json::WriteScript(json::Value(path))));
  EXPECT_EQ(a.status, 200) << a.body;
  json::Value asked = AnswerInstall("install");
  EXPECT_FALSE(asked.IsNull()) << "no install question";
  for (int i = 0; i < 400; ++i) {
    json::Value apps = Snapshot()["installedApps"];
    if (apps.IsArray()) {
      for (const json::Value& app : apps.array()) {
        if (app["path"].StringOr("") == path) return std::string(app["id"].StringOr(""));
      }
    }
    usleep(50000);
  }
  ADD_FAILURE() << "not installed: " << path << "\n" << app_->Stderr();
  return "";
}

std::vector<int> Services::Starts(const std::string& name) {
  std::vector<int> out;
  const std::regex line("svcrun: " + name + " started \\(pid ([0-9]+)\\)");
  const std::string log = app_->Stderr();
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back(std::stoi((*it)[1].str()));
  return out;
}

int Services::WaitStarts(size_t count, const std::string& name) {
  for (int i = 0; i < 400; ++i) {
    auto starts = Starts(name);
    if (starts.size() >= count) return starts[count - 1];
    usleep(50000);
  }
  return 0;
}

json::Value Services::AppFacts(const std::string& id) {
  json::Value apps = Snapshot()["installedApps"];
  if (!apps.IsArray()) return json::Value();
  for (const json::Value& app : apps.array()) {
    if (app["id"].StringOr("") == id) return app;
  }
  return json::Value();
}

std::vector<json::Value> Services::ServiceRuns() {
  std::vector<json::Value> out;
  json::Value runs = Snapshot()["runningNow"];
  if (!runs.IsArray()) return out;
  for (const json::Value& r : runs.array()) {
    if (r["kind"].StringOr("") == "service") out.push_back(r);
  }
  return out;
}

bool Services::WaitStatus(const std::string& id, const std::string& status) {
  for (int i = 0; i < 400; ++i) {
    if (AppFacts(id)["serviceStatus"].StringOr("") == status) return true;
    usleep(50000);
  }
  return false;
}

void Services::StartWithWindows(bool with_runtime) {
  f_.extra_env["FERNWICK_APP_WINDOW"] = std::string(FW_SOURCE_DIR) + "/tests/services/callwindow.js";
  StartServices(with_runtime);
}

std::string Services::InstallCaller(const std::string& doc, const std::string& page,
                                    const std::vector<std::string>& calls) {
  std::string script;
  for (const std::string& c : calls) script += c + "\n";
  Put("callwindow-script-" + doc + ".jsonl", script);
  return InstallService("docs/" + doc, page);
}

std::vector<json::Value> Services::WindowLines(const std::string& doc) {
  std::vector<json::Value> out;
  for (const std::string& line : base::Split(base::ReadFile(f_.home + "/callwindow-" + doc + ".jsonl").value_or(""), "\n")) {
    if (!line.empty()) out.push_back(JSON(line));
  }
  return out;
}

json::Value Services::WaitReply(const std::string& doc, const std::string& id) {
  for (int i = 0; i < 600; ++i) {
    for (const json::Value& l : WindowLines(doc)) {
      const json::Value& f = l["frame"];
      if (f["type"].StringOr("") == "reply" && f["id"].StringOr("") == id) return f;
    }
    usleep(50000);
  }
  ADD_FAILURE() << "no reply to " << id << "\n" << base::ReadFile(f_.home + "/callwindow-" + doc + ".jsonl").value_or("")
                << app_->Stderr();
  return json::Value();
}

json::Value Services::Answer(const std::string& kind, const std::string& answer) {
  json::Value q = WaitRequest([&](const json::Value& r) { return r["kind"].StringOr("") == kind; });
  if (q.IsNull()) {
    ADD_FAILURE() << "no " << kind << " question\n" << app_->Stderr();
    return q;
  }
  RawAnswer done = AnswerRequest(q, answer);
  EXPECT_EQ(done.status, 200) << done.body;
  return q;
}

void Services::SaveThroughCore(const std::string& path, const std::string& page) {
  const std::string url = Open(path);
  ASSERT_TRUE(base::HasPrefix(url, "http://")) << url;
  const std::string host = url.substr(7, url.find('/', 7) - 7);
  RawAnswer got = Page(host, url.substr(7 + host.size()));
  ASSERT_EQ(got.status, 200) << url << got.body;
  const std::string token = TokenOf(got.body);
  ASSERT_FALSE(token.empty()) << got.body;
  RawAnswer saved = PagePost(host, "/_/save/" + token, "text/html; charset=utf-8", page);
  ASSERT_EQ(saved.status, 200) << saved.body;
}

}  // namespace fernwick::testing
