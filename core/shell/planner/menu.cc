#include "core/shell/planner/menu.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/shell/planner/classes.h"
#include "core/shell/shell_api/wire.h"

namespace fernwick::appcore {
namespace {

constexpr size_t kListRows = 8;
constexpr std::string_view kStopService = "stopService:";

bool Can(const Snapshot& s, std::string_view type) {
  std::span<const std::string_view> types = ActionTypes();
  auto it = std::lower_bound(types.begin(), types.end(), type);
  if (it == types.end() || *it != type) return false;
  size_t i = static_cast<size_t>(it - types.begin());
  return i < s.host.can.size() && s.host.can[i];
}

MenuRow Row(std::string id, bool enabled = true) { return MenuRow{std::move(id), "", enabled, {}}; }

// {"key":"value"} with the value quoted as JSON.
std::string OneText(std::string_view key, std::string_view value) {
  std::string out = fmt::format("{{\"{}\":", key);
  shellapi::AppendString(&out, value);
  out.push_back('}');
  return out;
}

// Where the dashboard shows a waiting item that is not a question: the
// Needs you page for conflicts, held removals, protections turned off and
// items without a pane,
// else the item's settings pane.
std::string WaitingRoute(const WaitingItem& w) {
  if (w.kind == "conflict" || w.kind == "removalHeld" || w.kind == "protectionOff" || w.pane.empty())
    return "/needs-you";
  return "/settings/" + w.pane;
}

}  // namespace

UpdateLine UpdateLineOf(const Snapshot& s) {
  return {.checking = s.update.checking, .ready = s.update.ready.value_or(""), .downloading = s.update.downloading};
}

std::vector<MenuRow> MenuRows(const UpdateLine& update, const Snapshot& s) {
  std::vector<MenuRow> rows;
  MenuRow status{"status", "version", false, {}};
  if (!update.ready.empty()) {
    status = {"status", "ready", true, {}};
  } else if (!update.downloading.empty()) {
    status.kind = "downloading";
  } else if (update.checking) {
    status.kind = "checking";
  }
  rows.push_back(status);
  rows.push_back(Row("-", false));
  if (s.sync.connected) {
    rows.push_back(Row("syncLine", false));
    if (Can(s, "sync.setPaused")) rows.push_back(Row("pauseSync"));
  }
  if (s.counts.total > 0 && !s.waiting.empty()) {
    MenuRow needs = Row("needsYou");
    for (size_t i = 0; i < s.waiting.size() && i < kListRows; ++i) needs.children.push_back(Row(s.waiting[i].id));
    rows.push_back(std::move(needs));
  }
  MenuRow running = Row("runningNow");
  for (const RunningItem& r : s.running_now) {
    if (r.kind != "service" || running.children.size() == kListRows) continue;
    running.children.push_back(Row(std::string(kStopService) + r.id));
  }
  if (!running.children.empty()) rows.push_back(std::move(running));
  rows.push_back(Row("-", false));
  rows.push_back(Row("openDashboard"));
  rows.push_back(Row("openFile"));
  if (Can(s, "app.install") && s.preferences.page_apps) rows.push_back(Row("installApp"));
  MenuRow recent = Row("recent");
  for (size_t i = 0; i < s.documents.size() && i < kListRows; i++) recent.children.push_back(Row(s.documents[i].id));
  if (recent.children.empty()) recent.children.push_back(Row("noRecent", false));
  rows.push_back(std::move(recent));
  if (s.recovered_changes > 0) rows.push_back(Row("recoveredChanges"));
  rows.push_back(Row("-", false));
  rows.push_back(Row("settings"));
  rows.push_back(Row("checkForUpdates", update.downloading.empty() && !update.checking));
  rows.push_back(Row("-", false));
  rows.push_back(Row("quit"));

  std::vector<MenuRow> out;
  for (MenuRow& r : rows) {
    if (r.id == "-" && (out.empty() || out.back().id == "-")) continue;
    out.push_back(std::move(r));
  }
  while (!out.empty() && out.back().id == "-") out.pop_back();
  return out;
}

std::string MenuTitle(const MenuRow& row, const Snapshot& s, const UpdateLine& update) {
  const std::string& id = row.id;
  if (id == "quit") {
    if (s.host.os == "linux") return "Quit";
    if (s.host.os == "windows") return "Exit";
    return "Quit Fernwick";
  }
  if (id == "recent") return "Recent HTML files";
  if (id == "status") {
    if (row.kind == "checking") return "Checking for updates…";
    if (row.kind == "downloading") return fmt::format("Downloading Fernwick {}…", update.downloading);
    if (row.kind == "ready") {
      return s.update.download_url.empty() ? fmt::format("Restart to update to {}", update.ready)
                                           : fmt::format("Update available: {}", update.ready);
    }
    return fmt::format("Fernwick {}", s.update.current);
  }
  if (id == "openFile") return "Open a file…";
  if (id == "settings") return "Settings…";
  if (id == "syncLine") {
    if (s.sync.paused) return "Syncing paused";
    if (s.sync.syncing_files == 1) return fmt::format("Syncing 1 file… · @{}", s.sync.username);
    if (s.sync.syncing_files < 2) return fmt::format("Up to date · @{}", s.sync.username);
    return fmt::format("Syncing {} files… · @{}", s.sync.syncing_files, s.sync.username);
  }
  if (id == "needsYou") return fmt::format("Needs you ({})", s.counts.total);
  if (id == "noRecent") return "No recent HTML files";
  if (id == "pauseSync") return s.sync.paused ? "Resume syncing" : "Pause syncing";
  if (id == "installApp") return "Install an app…";
  if (id == "runningNow") return "Running now";
  if (id == "openDashboard") return "Open dashboard";
  if (id == "checkForUpdates") return "Check for updates…";
  if (id == "recoveredChanges") return "Recovered changes…";
  if (id.starts_with(kStopService)) {
    std::string_view rid = std::string_view(id).substr(kStopService.size());
    for (const RunningItem& r : s.running_now) {
      if (r.id == rid) return fmt::format("{} · Background service", r.app_name);
    }
    return "Stop";
  }
  for (const SnapshotDocument& d : s.documents) {
    if (d.id == id) return d.name;
  }
  for (const WaitingItem& w : s.waiting) {
    if (w.id == id) return w.title;
  }
  return "";
}

MenuChoice MenuAction(std::string_view id, const Snapshot& s) {
  if (id == "quit") return {"host.quit", ""};
  if (id == "status") {
    if (s.update.ready && !s.update.ready->empty()) return {"update.start", ""};
    return {};
  }
  if (id == "openFile") return {"file.open", ""};
  if (id == "settings") return {"dashboard.open", OneText("route", "/settings")};
  if (id == "pauseSync") return {"sync.setPaused", s.sync.paused ? R"({"paused":false})" : R"({"paused":true})"};
  if (id == "installApp") return {"app.install", ""};
  if (id == "openDashboard") return {"dashboard.open", ""};
  if (id == "checkForUpdates") return {"update.check", ""};
  if (id == "recoveredChanges") return {"app.openRecoveredChanges", ""};
  if (id.starts_with(kStopService)) {
    std::string_view rid = id.substr(kStopService.size());
    for (const RunningItem& r : s.running_now) {
      if (r.id != rid) continue;
      std::string args = OneText("id", r.app_id);
      args.pop_back();
      args += ",\"run\":";
      shellapi::AppendString(&args, r.id);
      args.push_back('}');
      return {"app.stop", std::move(args)};
    }
    return {};
  }
  for (const SnapshotDocument& d : s.documents) {
    if (d.id == id) return {"document.open", OneText("id", d.id)};
  }
  for (const WaitingItem& w : s.waiting) {
    if (w.id != id) continue;
    if (w.kind == "programRequest" && !w.subject_id.empty()) return {"request.show", OneText("id", w.subject_id)};
    return {"dashboard.open", OneText("route", WaitingRoute(w))};
  }
  return {};
}

}  // namespace fernwick::appcore
