#include "app/screens/settings/settings_routes.h"

#include <algorithm>
#include <array>
#include <variant>

#include "app/controls/settings_controls.h"
#include "app/strings/settings.h"

namespace fernwick::app::screens::SettingsRoutes {
namespace {

using model::SettingsPane;
using model::SettingsRoute;

struct PaneLook {
  SettingsPane pane;
  std::string_view view, symbol, tint;
};

// In sidebar order.
constexpr std::array<PaneLook, 7> kPanes{{
    {SettingsPane::general, "GeneralPane", "gearshape", "slate"},
    {SettingsPane::folders, "FoldersPane", "folder", "sky"},
    {SettingsPane::apps, "AppsPane", "app.badge", "amber"},
    {SettingsPane::sync, "SyncPane", "arrow.triangle.2.circlepath", "cobalt"},
    {SettingsPane::aiEditing, "AIEditingPane", "sparkles", "plum"},
    {SettingsPane::updates, "UpdatesPane", "arrow.down.circle", "jade"},
    {SettingsPane::advanced, "AdvancedPane", "slider.horizontal.3", "slate"},
}};

const PaneLook& lookOf(SettingsPane pane) {
  return *std::find_if(kPanes.begin(), kPanes.end(), [pane](const PaneLook& l) { return l.pane == pane; });
}

Shown paneShown(SettingsPane pane) { return {SettingsRoute::pane(pane), pane, std::string(paneView(pane)), ""}; }

bool holdsApp(const model::HostSnapshot& s, std::string_view id) {
  return std::any_of(s.installedApps.begin(), s.installedApps.end(),
                     [id](const model::InstalledApp& a) { return a.id == id; });
}

}  // namespace

std::string_view paneView(SettingsPane pane) { return lookOf(pane).view; }

Shown show(const SettingsRoute& requested, const model::HostSnapshot& snapshot) {
  const SettingsRoute route = controls::SettingsControls::visibleRoute(requested, snapshot);
  return std::visit(
      [&](const auto& c) -> Shown {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, SettingsRoute::PaneCase>) {
          return paneShown(c.pane);
        } else if constexpr (std::is_same_v<C, SettingsRoute::FolderCase>) {
          if (!snapshot.folder(c.id)) return paneShown(SettingsPane::folders);
          return {route, SettingsPane::folders, "FolderPage", c.id};
        } else if constexpr (std::is_same_v<C, SettingsRoute::FolderHistoryCase>) {
          if (!snapshot.folder(c.id)) return paneShown(SettingsPane::folders);
          return {route, SettingsPane::folders, "FolderHistoryPage", c.id};
        } else {
          if (!holdsApp(snapshot, c.id)) return paneShown(SettingsPane::apps);
          return {route, SettingsPane::apps, "AppPage", c.id};
        }
      },
      route.value);
}

std::optional<int64_t> badgeCount(SettingsPane pane, const model::HostSnapshot& snapshot) {
  const int64_t n = snapshot.count(pane);
  if (n >= 1) return n;
  return std::nullopt;
}

std::vector<Row> rows(const model::HostSnapshot& snapshot) {
  std::vector<Row> out;
  for (const PaneLook& l : kPanes)
    if (controls::SettingsControls::showsPane(l.pane, snapshot))
      out.push_back({l.pane, strings::Settings::title(l.pane), l.symbol, l.tint, badgeCount(l.pane, snapshot)});
  return out;
}

std::string_view sheetView(const model::PreviewSheet& sheet) {
  static constexpr std::array<std::string_view, std::variant_size_v<model::PreviewSheet::Case>> kViews{
      "TrustSheet", "AccountFolderSheet", "TeamSetupSheet", "FolderRelinkSheet", "MergeSheet", "AddFolderSheet",
      "ConnectSheet", "CustomCommandSheet", "ChangePortSheet", "MoveSheet", "MovedSheet"};
  return kViews[sheet.value.index()];
}

}  // namespace fernwick::app::screens::SettingsRoutes
