#include "app/controls/menu_model.h"

#include <algorithm>
#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"
#include "app/controls/action_types.h"

namespace fernwick::app::controls {
namespace {

constexpr auto kRowFields = std::tuple{
    coding::Field{"id", &MenuRow::id},
    coding::Field{"kind", &MenuRow::kind},
    coding::Field{"enabled", &MenuRow::enabled},
    coding::Field{"children", &MenuRow::children},
};

constexpr auto kPhaseFields = std::tuple{
    coding::Field{"checking", &MenuUpdatePhase::checking},
    coding::Field{"ready", &MenuUpdatePhase::ready},
    coding::DefaultField{"downloading", &MenuUpdatePhase::downloading},
};

MenuRow Row(std::string_view id, bool enabled) { return MenuRow{std::string(id), std::nullopt, enabled, std::nullopt}; }

std::vector<MenuRow> Submenu(const std::vector<std::string>& ids) {
  std::vector<MenuRow> out;
  const size_t n = std::min(ids.size(), MenuModel::kSubmenuRows);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(Row(ids[i], true));
  return out;
}

}  // namespace

base::Result<MenuRow> MenuRow::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<MenuRow>(v, at, kRowFields);
}
json::Value MenuRow::ToJSON() const { return coding::EncodeRecord(*this, kRowFields); }

base::Result<MenuUpdatePhase> MenuUpdatePhase::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<MenuUpdatePhase>(v, at, kPhaseFields);
}
json::Value MenuUpdatePhase::ToJSON() const { return coding::EncodeRecord(*this, kPhaseFields); }

MenuInput::MenuInput(const model::HostSnapshot& snapshot)
    : syncConnected(snapshot.sync.connected),
      canPause(snapshot.hostCan(HostActionType::syncSetPaused)),
      waitingTotal(snapshot.totalCount()),
      recoveredChanges(snapshot.recoveredChanges),
      canInstallApp(snapshot.hostCan(HostActionType::appInstall) && snapshot.preferences.pageApps) {
  waitingIDs.reserve(snapshot.waiting.size());
  for (const model::WaitingItem& w : snapshot.waiting) waitingIDs.push_back(w.id);
  documentIDs.reserve(snapshot.documents.size());
  for (const model::RecentDocument& d : snapshot.documents) documentIDs.push_back(d.id);
}

namespace MenuModel {

std::vector<MenuRow> rows(const MenuInput& input, const MenuUpdatePhase& phase) {
  std::string_view kind = kindVersion;
  if (!phase.ready.empty()) kind = kindReady;
  else if (!phase.downloading.empty()) kind = kindDownloading;
  else if (phase.checking) kind = kindChecking;

  std::vector<MenuRow> all;
  all.push_back(MenuRow{std::string(status), std::string(kind), kind == kindReady, std::nullopt});
  all.push_back(Row(separator, false));
  if (input.syncConnected) {
    all.push_back(Row(syncLine, false));
    if (input.canPause) all.push_back(Row(pauseSync, true));
  }
  if (input.waitingTotal > 0 && !input.waitingIDs.empty()) {
    MenuRow row = Row(needsYou, true);
    row.children = Submenu(input.waitingIDs);
    all.push_back(std::move(row));
  }
  all.push_back(Row(separator, false));
  all.push_back(Row(openDashboard, true));
  all.push_back(Row(openFile, true));
  if (input.canInstallApp) all.push_back(Row(installApp, true));
  MenuRow recentRow = Row(recent, true);
  recentRow.children =
      input.documentIDs.empty() ? std::vector<MenuRow>{Row(noRecent, false)} : Submenu(input.documentIDs);
  all.push_back(std::move(recentRow));
  if (input.recoveredChanges > 0) all.push_back(Row(recoveredChanges, true));
  all.push_back(Row(separator, false));
  all.push_back(Row(settings, true));
  all.push_back(Row(checkForUpdates, !phase.checking && phase.downloading.empty()));
  all.push_back(Row(separator, false));
  all.push_back(Row(quit, true));

  // One pass: no separator first or after another; none left at the end.
  std::vector<MenuRow> out;
  out.reserve(all.size());
  for (MenuRow& row : all) {
    if (row.id == separator && (out.empty() || out.back().id == separator)) continue;
    out.push_back(std::move(row));
  }
  while (!out.empty() && out.back().id == separator) out.pop_back();
  return out;
}

}  // namespace MenuModel

}  // namespace fernwick::app::controls
