// The status menu: rows built from a few facts of the snapshot (MenuInput)
// and of the update coordinator (MenuUpdatePhase). Each row is named by a
// fixed id; the status item picks its title and command by that id. The
// menu is rebuilt each time it opens.
//
// JSON form: MenuRow under "id", "kind", "enabled", "children" (kind and
// children left out when absent); MenuUpdatePhase under "checking", "ready"
// and "downloading", the first two required, a missing "downloading" read
// as empty, all three always written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/coding/path.h"
#include "app/model/host_snapshot.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::controls {

struct MenuRow {
  std::string id;                            // a row id, a waiting item's or a document's id, or "-"
  std::optional<std::string> kind;           // the status row's: "ready", "downloading", "checking", "version"
  bool enabled = false;
  std::optional<std::vector<MenuRow>> children;  // a submenu's rows

  bool operator==(const MenuRow&) const = default;
  static base::Result<MenuRow> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct MenuUpdatePhase {
  bool checking = false;
  std::string ready;        // a downloaded version ready to install; empty when none
  std::string downloading;  // a version being downloaded; empty when none

  bool operator==(const MenuUpdatePhase&) const = default;
  static base::Result<MenuUpdatePhase> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct MenuInput {
  bool syncConnected = false;
  bool canPause = false;
  int64_t waitingTotal = 0;
  std::vector<std::string> waitingIDs;
  std::vector<std::string> documentIDs;
  int64_t recoveredChanges = 0;
  bool canInstallApp = false;

  MenuInput() = default;
  explicit MenuInput(const model::HostSnapshot& snapshot);
  bool operator==(const MenuInput&) const = default;
};

namespace MenuModel {
// The id of every separator row.
inline constexpr std::string_view separator = "-";

// The row ids.
inline constexpr std::string_view status = "status";
inline constexpr std::string_view syncLine = "syncLine";
inline constexpr std::string_view pauseSync = "pauseSync";
inline constexpr std::string_view needsYou = "needsYou";
inline constexpr std::string_view openDashboard = "openDashboard";
inline constexpr std::string_view openFile = "openFile";
inline constexpr std::string_view installApp = "installApp";
inline constexpr std::string_view recent = "recent";
inline constexpr std::string_view noRecent = "noRecent";
inline constexpr std::string_view recoveredChanges = "recoveredChanges";
inline constexpr std::string_view settings = "settings";
inline constexpr std::string_view checkForUpdates = "checkForUpdates";
inline constexpr std::string_view quit = "quit";

// The status row's kinds.
inline constexpr std::string_view kindReady = "ready";
inline constexpr std::string_view kindDownloading = "downloading";
inline constexpr std::string_view kindChecking = "checking";
inline constexpr std::string_view kindVersion = "version";

// Submenus list at most this many rows.
inline constexpr size_t kSubmenuRows = 8;

// The rows in menu order, separators never first, last or doubled.
std::vector<MenuRow> rows(const MenuInput& input, const MenuUpdatePhase& phase);
}  // namespace MenuModel

}  // namespace fernwick::app::controls
