#include "tests/apphost/window_run.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::testing {

namespace fs = std::filesystem;

namespace {

std::string Program(const std::vector<std::string>& argv, const std::string& display) {
  base::ProcessOptions o;
  o.argv = argv;
  o.env_entries = {"DISPLAY=" + display};
  auto r = base::Run(o, "", std::chrono::seconds(30));
  return r && r->status.ok() ? r->out : "";
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The parent of a process (0 when it cannot be read).
int Parent(int pid) {
  // A process may end while it is read: read as a value, never a throw.
  const std::string stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string state;
  int ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

}  // namespace

WindowRun::WindowRun(const std::string& geometry) : display(geometry) {
  if (display.name().empty()) {
    skip = "no X server: " + display.why();
    return;
  }
  const fs::path dir = fs::path(f.InstallProgram()).parent_path();
  for (const std::string& from : {std::string(PAGEAPP_BIN), std::string(APPHOST_LIB), std::string(APPHOST_LIB) + ".sig"}) {
    if (!fs::exists(from)) {
      skip = "the app host library is not built signed";
      return;
    }
    fs::copy_file(from, dir / fs::path(from).filename());
  }
  debug_port = FreePort();
  const fs::path bin = fs::path(f.root) / "stand-ins";
  fs::create_directories(bin);
  opened = (fs::path(f.root) / "xdg-open.calls").string();
  downloads = f.home + "/Fetched";
  WriteFile((bin / "xdg-open").string(), fmt::format("#!/bin/sh\nprintf '%s:%s\\n' \"$#\" \"$1\" >> '{}'\n", opened));
  WriteFile((bin / "xdg-user-dir").string(), fmt::format("#!/bin/sh\necho '{}'\n", downloads));
  for (const char* name : {"xdg-open", "xdg-user-dir"}) fs::permissions(bin / name, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  f.extra_env["PATH"] = bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  f.extra_env["DISPLAY"] = display.name();
  // No session bus unless a test brings one.
  f.extra_env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + f.root + "/no-bus";
}

WindowRun::~WindowRun() {
  if (core) core->Stop(SIGTERM);
}

bool WindowRun::Start(const std::vector<SeedApp>& apps, const std::string& engine_flags) {
  Prepare(apps, engine_flags);
  core = HostProcess::Start(f, {"--no-tray"});
  return core->WaitForLine("Running without tray, waiting for signal...").has_value();
}

void WindowRun::Prepare(const std::vector<SeedApp>& apps, const std::string& engine_flags, const std::string& fields) {
  const fs::path dir = fs::path(f.Program()).parent_path();
  const std::string wrapper = (dir / "window-wrapper").string();
  WriteFile(wrapper, fmt::format("#!/bin/sh\nQTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:{} QTWEBENGINE_CHROMIUM_FLAGS='{}' "
                                 "exec {} \"$@\"\n",
                                 debug_port, engine_flags, (dir / "fernwick-pageapp").string()));
  fs::permissions(wrapper, fs::perms::owner_all);
  f.extra_env["FERNWICK_APP_WINDOW"] = wrapper;
  SeedApps(f, apps);
  port = FreePort();
  f.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{}{}}})", port, fields));
}

bool WindowRun::Open(const std::string& id) {
  // The core writes the app's app.json once it has taken the app in.
  const std::string app_json = f.home + "/.local/share/fernwick-apps/" + id + "/app.json";
  if (!Eventually([&] { return fs::exists(app_json); }, std::chrono::seconds(60))) return false;
  return RunFernwick(f, {"--app", id}).code == 0;
}

SeedApp WindowRun::Notes() const {
  return {"0123456789abcdef", "Notes", f.home + "/notes/notes.html", "", "elsewhere"};
}

SeedApp WindowRun::Mine() const { return {"fedcba9876543210", "Mine", f.home + "/mine/mine.html", "", "yours"}; }

bool WindowRun::Launch(const SeedApp& app, const std::string& html, const std::string& engine_flags) {
  WriteFile(app.document, html);
  return Start({app}, engine_flags) && Open(app.id);
}

std::optional<json::Value> WindowRun::LaunchPage(const SeedApp& app, const std::string& html, const std::string& lead) {
  if (!Launch(app, html)) return std::nullopt;
  return Page(lead);
}

std::optional<json::Value> WindowRun::Page(const std::string& lead, std::chrono::seconds limit) {
  std::optional<json::Value> page;
  Eventually(
      [&] {
        const json::Value list =
            ParseJSON(Program({"curl", "-s", fmt::format("http://127.0.0.1:{}/json/list", debug_port)}, display.name()));
        if (!list.IsArray()) return false;
        for (size_t i = 0; i < list.size(); i++)
          if (list[i]["type"].StringOr("") == "page" && list[i]["title"].StringOr("").starts_with(lead)) page = list[i];
        return page.has_value();
      },
      limit);
  return page;
}

std::string WindowRun::Title() {
  const json::Value list =
      ParseJSON(Program({"curl", "-s", fmt::format("http://127.0.0.1:{}/json/list", debug_port)}, display.name()));
  if (!list.IsArray()) return "";
  for (size_t i = 0; i < list.size(); i++)
    if (list[i]["type"].StringOr("") == "page") return std::string(list[i]["title"].StringOr(""));
  return "";
}

std::string WindowRun::Run(const std::vector<std::string>& argv) {
  std::string out;
  // xdotool fails (BadWindow) when a window it looked at went away.
  for (int i = 0; i < 5; i++) {
    out = Program(argv, display.name());
    if (!out.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return out;
}

std::vector<std::string> WindowRun::Windows(const std::string& name) {
  return Split(Program({"xdotool", "search", "--name", name}, display.name()));
}

bool WindowRun::Click(const std::string& name, int x, int y) {
  for (int i = 0; i < 5; i++) {
    const std::vector<std::string> ids = Windows(name);
    if (!ids.empty()) {
      base::ProcessOptions o;
      o.argv = {"xdotool", "windowfocus", ids.front(), "mousemove", "--window", ids.front(),
                std::to_string(x), std::to_string(y), "click", "1"};
      o.env_entries = {"DISPLAY=" + display.name()};
      auto r = base::Run(o, "", std::chrono::seconds(30));
      if (r && r->status.ok()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

bool WindowRun::Keys(const std::string& name, const std::vector<std::string>& keys) {
  for (int i = 0; i < 5; i++) {
    const std::vector<std::string> ids = Windows(name);
    if (!ids.empty()) {
      base::ProcessOptions o;
      o.argv = {"xdotool", "windowfocus", ids.front(), "key", "--clearmodifiers"};
      o.argv.insert(o.argv.end(), keys.begin(), keys.end());
      o.env_entries = {"DISPLAY=" + display.name()};
      auto r = base::Run(o, "", std::chrono::seconds(30));
      if (r && r->status.ok()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

void WindowRun::Picture(const std::string& file) {
  const char* build = std::getenv("FW_BINARY_DIR");
  if (build == nullptr) return;
  fs::create_directories(std::string(build) + "/apphost-pictures");
  Program({SCREEN_GRAB, std::string(build) + "/apphost-pictures/" + file}, display.name());
}

std::string WindowRun::Lines() {
  std::string lines;
  if (core)
    for (const auto& l : core->Lines()) lines += l + "\n";
  return lines;
}

std::vector<int> WindowRun::Renderers(const std::string& name) {
  std::vector<int> out;
  const std::vector<std::string> ids = Windows(name);
  if (ids.empty()) return out;
  const std::string pid_text = Program({"xdotool", "getwindowpid", ids.front()}, display.name());
  const int window_pid = std::atoi(pid_text.c_str());
  if (window_pid <= 0) return out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid_name = entry.path().filename().string();
    if (pid_name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = base::ReadFile((entry.path() / "cmdline").string()).value_or("");
    if (cmdline.find("--type=renderer") == std::string::npos) continue;
    const int pid = std::stoi(pid_name);
    for (int p = Parent(pid), hops = 0; p > 1 && hops < 8; p = Parent(p), hops++) {
      if (p == window_pid) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

}  // namespace fernwick::testing
