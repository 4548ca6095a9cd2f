// The Apps pane's lists below its switches as one flat list of drawn rows,
// top to bottom: the stop notices, "Running now" (its title while anything
// runs, the runs, then the agent turn's note while one runs), the installed
// apps (title, then the apps or the empty note), the background services
// (title, then the services or the empty note), the service grants and the
// pages (each its title and rows while it has any). A row knows its place
// in its card, so that the card can be drawn a row at a time and only the
// rows in view need be made. Plain values, compared whole, so that a new
// snapshot redraws only the rows that changed (see edit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/controls/row_edit.h"
#include "app/model/host_snapshot.h"
#include "lib/base/time_format.h"

namespace fernwick::app::controls::AppsPaneRows {

enum class Kind { stopNotice, title, empty, run, agentNote, app, service, grant, page };

struct Row {
  Kind kind = Kind::title;
  // A row of a record made without its texts (see rows' textsLater): the
  // call that made it, so that it differs from the row of the record
  // before it changed; 0 for a row with its texts.
  uint64_t made = 0;
  std::string group;  // "notices", "running", "installed", "services", "grants" or "pages"
  std::string id;     // the run's, app's or grant's; empty for titles and notes
  bool first = false;  // the first row of its card (titles are in none)
  bool last = false;   // the last row of its card
  int64_t index = 0;   // the record's place in its list of the snapshot
  // A run's app and run's name with its line and icon, or its notice; an
  // app's display name, stored name, line and missing file; a grant's title
  // and line and whether the core lets it go.
  std::string appID, title, storedName, subtitle, icon;
  bool missing = false, removable = false;

  // Compared member by member in order: made first, so that a row made
  // anew is told from the last one before any text is compared.
  bool operator==(const Row&) const = default;
};

// What the last call made from each record at each place of its list, so
// that a record as it was (with the same clock and the same permissions of
// the core) is not made into texts again; the records themselves only when
// that call was not told what changed.
struct Memo {
  std::vector<model::InstalledApp> apps;
  std::vector<Row> appRows;
  std::vector<model::RunningItem> runs;
  std::vector<Row> runRows;
  std::vector<model::ServiceGrant> grants;
  std::vector<Row> grantRows;
  std::vector<model::PageGrant> pages;
  std::vector<Row> pageRows;
  base::SysTime now{};
  bool grantsRemovable = false, pagesRemovable = false;
  bool recordsKept = true;  // the records above are those of the last call
  bool textsLater = false;  // the rows above were made without their texts
  uint64_t calls = 0;
};

// What is known of snapshot against the one of the last call: for each
// list, the places whose record changed, in order (a longer list's new
// places among them); none: not known, and every record is compared.
struct Changes {
  const std::vector<size_t>* apps = nullptr;
  const std::vector<size_t>* runs = nullptr;
  const std::vector<size_t>* grants = nullptr;
  const std::vector<size_t>* pages = nullptr;
};

// The rows of snapshot with the running times as of now; the services'
// rows only when the screen can draw them (withServices). Written into
// into, over the rows it held, which keeps their texts' storage for the
// next snapshot; memo is the last call's, and changes what is known of
// the records against it. With textsLater, the rows of apps, services,
// runs, grants and pages are made without their texts (what a screen that
// draws only the rows in view asks fill for, for those rows alone): such
// a row differs from the last call's when its record changed, or when the
// call could not tell (not told what changed, and no records kept).
void rows(const model::HostSnapshot& snapshot, base::SysTime now, bool withServices, Memo& memo,
          std::vector<Row>& into, const Changes& changes = {}, bool textsLater = false);
// The texts of a row made without them, from the snapshot and clock it
// was made with; a row with its texts, or whose record is not at its
// place, stays as it is.
void fill(const model::HostSnapshot& snapshot, base::SysTime now, Row& row);
std::vector<Row> rows(const model::HostSnapshot& snapshot, base::SysTime now, bool withServices);

// From one list to the next: the rows [at, at + removed) of before give way
// to the rows [at, at + added) of after; the others keep their place (the
// longest run equal by kind, group and id at each end), and changed lists,
// by their place in after, those of them whose look differs. Linear.
using Edit = RowEdit;
Edit edit(const std::vector<Row>& before, const std::vector<Row>& after);

}  // namespace fernwick::app::controls::AppsPaneRows
