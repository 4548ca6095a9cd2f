// The tray's menu model, shared with the dashboard's menu: the rows to show
// for a snapshot, and each row's title. Neither acts: the tray and the
// dashboard turn row ids into actions.
#pragma once

#include <string>
#include <vector>

#include "core/shell/planner/snapshot.h"

namespace fernwick::appcore {

// The three update values the menu reads from the snapshot's update.
struct UpdateLine {
  bool checking = false;
  std::string ready;        // a version ready to install, "" when none
  std::string downloading;  // a version downloading, "" when none
};
UpdateLine UpdateLineOf(const Snapshot& snapshot);

struct MenuRow {
  std::string id;    // "-": a separator
  std::string kind;  // the status row's only
  bool enabled = false;
  std::vector<MenuRow> children;
};

// The rows in order; separators never lead, follow one another or trail.
std::vector<MenuRow> MenuRows(const UpdateLine& update, const Snapshot& snapshot);
// The title of a row; "" for an id it does not know.
std::string MenuTitle(const MenuRow& row, const Snapshot& snapshot, const UpdateLine& update);

// What choosing a row asks of the shell core: an action type and its
// arguments as a JSON object ("" for none); an empty type when the row
// does nothing. The tray and the dashboard's menu share it.
struct MenuChoice {
  std::string type;
  std::string args;
};
MenuChoice MenuAction(std::string_view id, const Snapshot& snapshot);

}  // namespace fernwick::appcore
