// The Folders pane's groups below its cards as one flat list of drawn rows,
// top to bottom: "On this computer" (its title while any folder is local,
// then its folders in tree order), the account's group while connected (its
// title, its folders, then the line of the teams one can only view), the
// blocked HTML files while apps are available (title, then the files) and
// the read access (title, the help line, then the grants). A row knows its
// place in its card, so that the card can be drawn a row at a time and only
// the rows in view need be made. Plain values, compared whole, so that a new
// snapshot redraws only the rows that changed (see edit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/controls/row_edit.h"
#include "app/model/host_snapshot.h"

namespace fernwick::app::controls::FolderPaneRows {

enum class Kind { title, folder, viewOnly, blocked, accessHelp, access };

struct Row {
  Kind kind = Kind::title;
  std::string group;  // "local", "account", "blocked" or "readAccess"
  std::string id;     // the folder's, the blocked file's entry, the grant's; empty for titles and lines
  bool first = false;  // the first row of its card (titles are in none)
  bool last = false;   // the last row of its card
  // The account group's title and the view-only line (the other titles and
  // the help line are fixed texts the screen has), the folder's name, the
  // blocked file's label, the grant's place.
  std::string text;
  // A folder's: its display and full paths, address, url and status; the
  // name of the folder it sits inside (nested: it has one); its tile's tint
  // ("sky", "teal", "cobalt", "plum"); its waiting items.
  std::string path, fullPath, address, url, status, parent, tint;
  bool nested = false, here = false, served = false, synced = false, fromAccount = false, cannotSetUp = false;
  int64_t waiting = 0;
  std::vector<std::string> pages;  // a grant's pages

  bool operator==(const Row&) const = default;
};

// The rows of snapshot, in one pass over its folders, waiting items,
// blocked files and grants (each indexed once).
std::vector<Row> rows(const model::HostSnapshot& snapshot);
// The same written into into, over the rows it held, which keeps their
// texts' storage for the next snapshot.
void rows(const model::HostSnapshot& snapshot, std::vector<Row>& into);

// From one list to the next (see RowEdit), the rows kept being the longest
// run equal by kind, group and id at each end. Linear.
using Edit = RowEdit;
Edit edit(const std::vector<Row>& before, const std::vector<Row>& after);

}  // namespace fernwick::app::controls::FolderPaneRows
