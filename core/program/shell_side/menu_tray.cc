#include "core/program/shell_side/menu_tray.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "core/shell/planner/classes.h"
#include "core/shell/planner/menu.h"
#include "core/shell/planner/refusals.h"
#include "core/shell/state/core_state.h"
#include "core/system/platform/dialogs.h"
#include "lib/base/encoding.h"

namespace fernwick::desktop {

using hoststate::App;

namespace {

std::string JSONString(std::string_view text) {
  std::string out;
  shellapi::AppendString(&out, text);
  return out;
}

// The action type behind a fixed row of the menu ("" for the others).
std::string_view RowAction(std::string_view id) {
  if (id == "openDashboard" || id == "settings") return "dashboard.open";
  if (id == "checkForUpdates") return "update.check";
  if (id == "recoveredChanges") return "app.openRecoveredChanges";
  if (id == "openFile") return "file.open";
  if (id == "installApp") return "app.install";
  if (id == "pauseSync") return "sync.setPaused";
  return "";
}

// Whether this build carries out an action type: the snapshot's map of
// offered actions (a type it does not list counts as carried out).
bool Offered(const appcore::Snapshot& s, std::string_view type) {
  std::span<const std::string_view> types = appcore::ActionTypes();
  auto it = std::lower_bound(types.begin(), types.end(), type);
  if (it == types.end() || *it != type) return true;
  size_t i = static_cast<size_t>(it - types.begin());
  return i < s.host.can.size() && s.host.can[i];
}

tray::MenuItem ToItem(const appcore::MenuRow& r, const appcore::Snapshot& s, const appcore::UpdateLine& u) {
  // A row whose action this build cannot carry out is shown disabled
  // rather than answering every click with "not yet".
  std::string_view action = RowAction(r.id);
  bool enabled = r.enabled && (action.empty() || Offered(s, action));
  tray::MenuItem m{r.id, r.id == "-" ? "" : appcore::MenuTitle(r, s, u), enabled, {}};
  for (const appcore::MenuRow& c : r.children) m.children.push_back(ToItem(c, s, u));
  return m;
}

}  // namespace

std::vector<tray::MenuItem> TrayMenuRows(App& a) {
  appcore::Snapshot s = a.rt->core->Built();
  appcore::UpdateLine u = appcore::UpdateLineOf(s);
  std::vector<tray::MenuItem> rows;
  for (const appcore::MenuRow& r : appcore::MenuRows(u, s)) rows.push_back(ToItem(r, s, u));
  return rows;
}

std::optional<shellapi::Refusal> TrayDo(App& a, const std::string& type, const std::string& args) {
  std::string hex = base::RandomHex(8);
  if (hex.size() != 16) return appcore::Refuse("bad-arguments", a.rt->core->OS());
  shellapi::Action action{.id = "tray-" + hex, .type = type, .args = args};
  return a.rt->core->Do(base::Background(), corestate::kCallerTray, action).refusal;
}

void ReportTrayRefusal(App& a, const std::optional<shellapi::Refusal>& refusal) {
  if (!refusal) return;
  std::string sentence = appcore::RefusalMessage(*refusal, a.rt->core->OS());
  a.Logf("Tray action refused: {}", sentence);
  (void)a.NotifyUser(sentence, "");
}

std::pair<std::string, std::string> MenuAction(App& a, const std::string& id) {
  appcore::MenuChoice choice = appcore::MenuAction(id, a.rt->core->Built());
  return {std::move(choice.type), std::move(choice.args)};
}

std::optional<shellapi::Refusal> CheckForUpdatesFromTray(App& a) {
  std::string ready, url;
  {
    std::lock_guard lk(a.updates.mu);
    ready = a.updates.ready;
    url = a.updates.url;
    a.updates.announce = ready.empty();
  }
  if (!ready.empty()) {
    auto text = url.empty() ? hoststate::kUpdateReadyText : hoststate::kUpdateAvailableText;
    a.NoticeLater(std::string(hoststate::kUpdateAvailableTitle), fmt::format(fmt::runtime(text), ready),
                  "Could not show the update check's result");
    return std::nullopt;
  }
  auto refusal = TrayDo(a, "update.check", "");
  if (refusal) {
    std::lock_guard lk(a.updates.mu);
    a.updates.announce = false;
  }
  return refusal;
}

void DoTrayMenu(App& a, const std::string& id) {
  if (id == "checkForUpdates") {
    ReportTrayRefusal(a, CheckForUpdatesFromTray(a));
    return;
  }
  if (id == "openFile") {
    auto choice = platform::SelectFile("Open a file");
    if (!choice) {
      a.Logf("Could not show the file chooser: {}", choice.error().message());
      ReportTrayRefusal(a, appcore::Refuse("failed", a.rt->core->OS()));
      return;
    }
    if (!choice->chosen) return;
    ReportTrayRefusal(a, TrayDo(a, "file.open", "{\"path\":" + JSONString(choice->path) + "}"));
    return;
  }
  auto [type, args] = MenuAction(a, id);
  if (type.empty()) return;
  ReportTrayRefusal(a, TrayDo(a, type, args));
}

}  // namespace fernwick::desktop
