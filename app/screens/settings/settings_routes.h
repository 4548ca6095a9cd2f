// The settings window's route table: for the route asked for, the pane the
// sidebar highlights and the view the content column shows (a pane, or the
// page of a folder, a folder's history or an app, falling back to their
// pane when the snapshot no longer holds them and to General for a pane the
// core does not offer); the sidebar's rows with their badges; and the view
// each sheet is shown in. Views are named by their QML type in the module
// Fernwick.Settings. Plain C++, pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/host_snapshot.h"
#include "app/model/preview_sheet.h"
#include "app/model/settings_route.h"

namespace fernwick::app::screens::SettingsRoutes {

// What the window shows for a route.
struct Shown {
  model::SettingsRoute route;  // the visible route
  model::SettingsPane active;  // the pane the sidebar highlights
  std::string view;            // "GeneralPane", "FolderPage", ...
  std::string id;              // the folder or app of a page; empty for a pane
  bool operator==(const Shown&) const = default;
};

// The route, page or pane the window shows for requested over snapshot.
Shown show(const model::SettingsRoute& requested, const model::HostSnapshot& snapshot);
// The view of a pane: "GeneralPane", "FoldersPane", "AppsPane", "SyncPane",
// "AIEditingPane", "UpdatesPane", "AdvancedPane".
std::string_view paneView(model::SettingsPane pane);

// One row of the sidebar.
struct Row {
  model::SettingsPane pane;
  std::string_view title;
  std::string_view symbol;  // the kit's symbol name
  std::string_view tint;    // the squircle's colour
  std::optional<int64_t> badge;
  bool operator==(const Row&) const = default;
};

// The panes the sidebar lists for snapshot, in sidebar order.
std::vector<Row> rows(const model::HostSnapshot& snapshot);
// The snapshot's count for pane when it is 1 or more, else none.
std::optional<int64_t> badgeCount(model::SettingsPane pane, const model::HostSnapshot& snapshot);

// The view a sheet is shown in: "TrustSheet", "ChangePortSheet", ...
std::string_view sheetView(const model::PreviewSheet& sheet);

}  // namespace fernwick::app::screens::SettingsRoutes
