#include "tests/app_sites/app_fixture.h"

#include "core/apps/launchers/window_key.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::testing {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

json::Value ParseJSON(const std::string& text) {
  auto v = json::Read(text);
  return v ? *v : json::Value();
}

void SeedApps(const HostFolders& f, const std::vector<SeedApp>& apps) {
  std::string list;
  for (const SeedApp& a : apps) {
    const std::string launcher = f.home + "/.local/share/applications/fernwick-pageapp-" + a.id + ".desktop";
    WriteFile(launcher, "[Desktop Entry]\nType=Application\nName=" + a.name + "\nX-Fernwick-InstallID=" + a.id + "\n");
    if (!list.empty()) list += ",";
    std::string reach;
    for (const std::string& o : a.reach) reach += (reach.empty() ? "" : ",") + json::Quoted(o);
    if (!a.reach.empty()) reach = R"("code":{"reach":[)" + reach + "]},";
    list += fmt::format(
        R"({{"id":{},"name":{},"documentPath":{},"launcherPath":{},"installedAt":"2026-01-02T03:04:05Z",)"
        R"({}{}"owner":{}}})",
        json::Quoted(a.id), json::Quoted(a.name), json::Quoted(a.document), json::Quoted(launcher),
        a.address.empty() ? "" : "\"address\":" + json::Quoted(a.address) + ",", reach, json::Quoted(a.owner));
  }
  WriteFile(f.config_dir + "/apps/installed-v2.json", R"({"version":2,"minReader":2,"apps":[)" + list + "]}");
}

std::string WindowKeyOf(const HostFolders& f, const std::string& id) {
  auto secret = pageapps::WindowSecret(f.config_dir);
  return secret ? pageapps::WindowKey(*secret, id) : "";
}

std::string StoredAddress(const HostFolders& f, const std::string& id) {
  const json::Value store = ParseJSON(Slurp(f.config_dir + "/apps/installed-v2.json"));
  if (!store["apps"].IsArray()) return "";
  for (const json::Value& r : store["apps"].array()) {
    if (r["id"].StringOr("") == id) return std::string(r["address"].StringOr(""));
  }
  return "";
}

bool Eventually(const std::function<bool()>& check, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    usleep(50000);
  }
  return check();
}

std::string AppCore::Host(const std::string& address) const { return fmt::format("{}.localhost:{}", address, port); }

RawAnswer AppCore::Get(const std::string& host, const std::string& target, const std::string& extra) const {
  return Request(port, host, target, "GET", extra);
}

AppCore StartAppCore(HostFolders& f, const std::string& extra_config, int port) {
  AppCore c;
  c.port = port > 0 ? port : FreePort();
  f.extra_env["FERNWICK_APP_WINDOW"] = FAKEWINDOW;
  f.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{}{}}})", c.port, extra_config));
  c.host = HostProcess::Start(f, {"--no-tray"});
  if (!c.host->WaitForLine("Running without tray, waiting for signal...")) {
    std::string seen;
    for (const auto& l : c.host->Lines()) seen += l + "\n";
    ADD_FAILURE() << "the core did not start:\n" << seen;
  }
  return c;
}

std::vector<json::Value> WindowRecords(const HostFolders& f) {
  std::vector<json::Value> out;
  for (const std::string& line : FileLines(f.home + "/fakewindow.jsonl")) {
    if (!line.empty()) out.push_back(ParseJSON(line));
  }
  return out;
}

}  // namespace fernwick::testing
