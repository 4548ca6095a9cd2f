#include "tests/app_bridge/bridge_fixture.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/trust/code_identity/codeset.h"
#include "lib/base/file_util.h"
#include "lib/json/writer.h"

namespace fernwick::testing {

namespace fs = std::filesystem;

std::string BridgePage(const std::string& can, const std::string& script) {
  return fmt::format(
      R"(<html><head><title>Tally</title><script type="text/x-wisp-app">{{"window":{{"width":800}},"can":{}}}</script>)"
      R"(</head><body><p>tally</p><script>{}</script></body></html>)",
      can, script);
}

std::string CodeOf(const std::string& page) {
  auto set = codeset::Of(page);
  return set ? set->HashV2 : "";
}

void AppBridge::SetUp() {
  ShellEffects::SetUp();
  f_.extra_env["FERNWICK_APP_WINDOW"] = FAKEWINDOW_JS;
  doc_ = f_.home + "/notes/tally.html";
}

void AppBridge::Seed(const std::string& owner, const std::string& page, const std::string& accepted,
                     const std::string& pending) {
  Put("notes/tally.html", page);
  const std::string entry = f_.home + "/.local/share/applications/fernwick-pageapp-" + kAppID + ".desktop";
  fs::create_directories(fs::path(entry).parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Tally\nX-Fernwick-InstallID=" << kAppID << "\n";
  std::string code = fmt::format(R"("accepted":[{}])", json::Quoted(accepted.empty() ? CodeOf(page) : accepted));
  if (!pending.empty()) code += fmt::format(R"(,"pending":{})", json::Quoted(pending));
  fs::create_directories(f_.config_dir + "/apps");
  std::ofstream(f_.config_dir + "/apps/installed-v2.json") << fmt::format(
      R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Tally","documentPath":{},"launcherPath":{},)"
      R"("installedAt":"2026-01-02T03:04:05Z","owner":"{}","code":{{{}}}}}]}})",
      kAppID, json::Quoted(doc_), json::Quoted(entry), owner, code);
}

bool AppBridge::StartAndOpen(const std::string& fields) {
  Start(fields);
  if (!app_ || HasFatalFailure()) return false;
  RawAnswer opened = Act("app.open", fmt::format(R"({{"id":"{}"}})", kAppID));
  EXPECT_EQ(opened.status, 200) << opened.body;
  win_ = FakeWindow::Connect(f_.home, kAppID);
  return win_ != nullptr;
}

json::Value AppBridge::Question(const std::string& kind) {
  return WaitRequest([&](const json::Value& q) { return q["kind"].StringOr("") == kind; });
}

json::Value AppBridge::StoredRecord() {
  json::Value store = JSON(base::ReadFile(f_.config_dir + "/apps/installed-v2.json").value_or("null"));
  if (!store["apps"].IsArray()) return json::Value();
  for (const json::Value& r : store["apps"].array()) {
    if (r["id"].StringOr("") == kAppID) return r;
  }
  return json::Value();
}

size_t AppBridge::Reloads() {
  return win_->Count(
      [](const json::Value& v) { return v["type"].StringOr("") == "push" && v["name"].StringOr("") == "reload"; });
}

}  // namespace fernwick::testing
