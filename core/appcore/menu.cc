#include "core/appcore/menu.h"

#include <fmt/format.h>

namespace fernwick::appcore {
namespace {

constexpr size_t kListRows = 8;

}  // namespace

std::vector<MenuRow> MenuRows(const MenuFacts& facts) {
  std::vector<MenuRow> rows;
  MenuRow status{"status", "version", false, {}};
  if (!facts.ready.empty()) {
    status = {"status", "ready", true, {}};
  } else if (!facts.downloading.empty()) {
    status.kind = "downloading";
  } else if (facts.checking) {
    status.kind = "checking";
  }
  rows.push_back(status);
  rows.push_back({"-", "", false, {}});
  // Sync, waiting items, running services and installed apps have no rows
  // while none of them is part of this core.
  rows.push_back({"-", "", false, {}});
  rows.push_back({"openDashboard", "", true, {}});
  rows.push_back({"openFile", "", true, {}});
  MenuRow recent{"recent", "", true, {}};
  for (size_t i = 0; i < facts.documents.size() && i < kListRows; i++) {
    recent.children.push_back({facts.documents[i].first, "document", true, {}});
  }
  if (recent.children.empty()) recent.children.push_back({"noRecent", "", false, {}});
  rows.push_back(recent);
  if (facts.recovered_changes) rows.push_back({"recoveredChanges", "", true, {}});
  rows.push_back({"-", "", false, {}});
  rows.push_back({"settings", "", true, {}});
  rows.push_back({"checkForUpdates", "", facts.downloading.empty() && !facts.checking, {}});
  rows.push_back({"-", "", false, {}});
  rows.push_back({"quit", "", true, {}});

  std::vector<MenuRow> out;
  for (MenuRow& r : rows) {
    if (r.id == "-" && (out.empty() || out.back().id == "-")) continue;
    out.push_back(std::move(r));
  }
  while (!out.empty() && out.back().id == "-") out.pop_back();
  return out;
}

std::string MenuTitle(const MenuRow& row, const MenuFacts& facts) {
  const std::string& id = row.id;
  if (id == "quit") {
    if (facts.os == "linux") return "Quit";
    if (facts.os == "windows") return "Exit";
    return "Quit Fernwick";
  }
  if (id == "recent") return "Recent HTML files";
  if (id == "noRecent") return "No recent HTML files";
  if (id == "status") {
    if (row.kind == "checking") return "Checking for updates…";
    if (row.kind == "downloading") return fmt::format("Downloading Fernwick {}…", facts.downloading);
    if (row.kind == "ready") {
      return facts.download_url.empty() ? fmt::format("Restart to update to {}", facts.ready)
                                        : fmt::format("Update available: {}", facts.ready);
    }
    return fmt::format("Fernwick {}", facts.version);
  }
  if (id == "openFile") return "Open a file…";
  if (id == "settings") return "Settings…";
  if (id == "installApp") return "Install an app…";
  if (id == "runningNow") return "Running now";
  if (id == "openDashboard") return "Open dashboard";
  if (id == "checkForUpdates") return "Check for updates…";
  if (id == "recoveredChanges") return "Recovered changes…";
  for (const auto& [doc, name] : facts.documents) {
    if (doc == id) return name;
  }
  return "";
}

}  // namespace fernwick::appcore
