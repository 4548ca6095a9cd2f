#include "app/controls/apps_pane_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <optional>

#include <fmt/format.h>

#include "lib/base/time_format.h"

namespace fernwick::app::controls {
namespace {

using AppsRow = AppsPaneRows::Row;

const base::SysTime kPaneNow = *base::ParseRFC3339("2024-01-02T03:04:05Z");

model::InstalledApp AppsPaneApp(std::string id, bool service = false) {
  model::InstalledApp a;
  a.id = id;
  a.name = "App " + id;
  a.path = "/x/" + id + ".html";
  a.origin = "mine";
  if (service) a.windowless = true;
  return a;
}

model::RunningItem AppsPaneRun(std::string id, std::string kind, bool notice = false) {
  return {.id = id, .appID = "a", .appName = "App a", .kind = std::move(kind), .started = "2024-01-02T03:03:20Z",
          .label = "npm test", .stopNotice = notice};
}

// Each row as "group:kind:id" with "<" first and ">" last in its card.
std::vector<std::string> AppsShape(const std::vector<AppsRow>& rows) {
  static const char* kinds[] = {"stopNotice", "title", "empty", "run", "agentNote", "app", "service", "grant", "page"};
  std::vector<std::string> out;
  for (const AppsRow& r : rows)
    out.push_back(fmt::format("{}{}:{}:{}{}", r.first ? "<" : "", r.group, kinds[static_cast<int>(r.kind)], r.id,
                              r.last ? ">" : ""));
  return out;
}

TEST(AppsPaneRows, TheListsAreOneListOfRowsInTheirCards) {
  model::HostSnapshot s;
  EXPECT_EQ(AppsShape(AppsPaneRows::rows(s, kPaneNow, true)),
            (std::vector<std::string>{"installed:title:", "<installed:empty:>", "services:title:",
                                      "<services:empty:>"}));

  s.installedApps = {AppsPaneApp("a"), AppsPaneApp("s", true), AppsPaneApp("b")};
  s.installedApps[2].missing = true;
  s.runningNow = {AppsPaneRun("r1", "command"), AppsPaneRun("r2", "agent-turn", true)};
  s.serviceGrants = {{.id = "g1", .serviceName = "Exporter", .callerLabel = "n.html", .answer = "allow"}};
  s.pageGrants = {{.id = "p1", .name = "Build", .path = "/b.html", .answer = "allow"}};
  const std::vector<AppsRow> rows = AppsPaneRows::rows(s, kPaneNow, true);
  EXPECT_EQ(AppsShape(rows),
            (std::vector<std::string>{"<notices:stopNotice:r2>", "running:title:", "<running:run:r1",
                                      "running:run:r2", "running:agentNote:>", "installed:title:",
                                      "<installed:app:a", "installed:app:b>", "services:title:",
                                      "<services:service:s>", "grants:title:", "<grants:grant:g1>", "pages:title:",
                                      "<pages:page:p1>"}));
  // The records' places in their lists, the lines as the pane shows them.
  EXPECT_EQ(rows[0].index, 1);
  EXPECT_EQ(rows[0].title, "App a started npm test for the first time after an outside edit.");
  EXPECT_EQ(rows[2].subtitle, "npm test \u00B7 45s");
  EXPECT_EQ(rows[2].icon, "terminal");
  EXPECT_EQ(rows[7].index, 2);
  EXPECT_TRUE(rows[7].missing);
  EXPECT_EQ(rows[9].index, 1);
  EXPECT_EQ(rows[11].title, "n.html \u2192 Exporter");
  EXPECT_TRUE(rows[11].removable);  // an empty host map lets grants go
  EXPECT_FALSE(rows[13].removable);  // but not pages

  // Without a view for services their card is empty; the note is for none.
  EXPECT_EQ(AppsShape(AppsPaneRows::rows(s, kPaneNow, false))[8], "services:title:");
  EXPECT_EQ(AppsShape(AppsPaneRows::rows(s, kPaneNow, false))[9], "grants:title:");
}

TEST(AppsPaneRows, AnEditKeepsTheRowsAndNamesOnlyTheChangedOnes) {
  model::HostSnapshot s;
  for (int i = 0; i < 50; ++i) s.installedApps.push_back(AppsPaneApp(fmt::format("a{}", i)));
  for (int i = 0; i < 10; ++i) s.runningNow.push_back(AppsPaneRun(fmt::format("r{}", i), "command"));
  const std::vector<AppsRow> before = AppsPaneRows::rows(s, kPaneNow, true);

  struct Case {
    const char* what;
    std::function<void(model::HostSnapshot&)> change;
    base::SysTime now;
    AppsPaneRows::Edit edit;
    std::optional<size_t> changedCount = std::nullopt;  // in place of edit.changed
  };
  const std::vector<Case> cases = {
      {"same", [](model::HostSnapshot&) {}, kPaneNow, {.at = before.size(), .changed = {}}},
      {"a rename and a relabel",
       [](model::HostSnapshot& s) {
         s.installedApps[20].name = "Other";
         s.runningNow[3].label = "ls";
       },
       kPaneNow, {.at = before.size(), .changed = {4, 32}}},
      {"time passes", [](model::HostSnapshot&) {}, kPaneNow + std::chrono::seconds(20),
       {.at = before.size(), .changed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
      {"an app goes", [](model::HostSnapshot& s) { s.installedApps.erase(s.installedApps.begin() + 5); }, kPaneNow,
       // The apps after it keep their rows but not their index.
       {.at = 17, .removed = 1, .added = 0, .changed = {}}, 44},
      {"a run comes", [](model::HostSnapshot& s) { s.runningNow.push_back(AppsPaneRun("r10", "command")); }, kPaneNow,
       {.at = 11, .removed = 0, .added = 1, .changed = {10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::HostSnapshot after = s;
    c.change(after);
    const std::vector<AppsRow> rows = AppsPaneRows::rows(after, c.now, true);
    const AppsPaneRows::Edit e = AppsPaneRows::edit(before, rows);
    EXPECT_EQ(e.at, c.edit.at);
    EXPECT_EQ(e.removed, c.edit.removed);
    EXPECT_EQ(e.added, c.edit.added);
    if (c.changedCount) {
      EXPECT_EQ(e.changed.size(), *c.changedCount);
    } else {
      EXPECT_EQ(e.changed, c.edit.changed);
    }
    // The edit applied to before gives the new rows.
    std::vector<AppsRow> applied = before;
    applied.erase(applied.begin() + static_cast<ptrdiff_t>(e.at),
                  applied.begin() + static_cast<ptrdiff_t>(e.at + e.removed));
    applied.insert(applied.begin() + static_cast<ptrdiff_t>(e.at), rows.begin() + static_cast<ptrdiff_t>(e.at),
                   rows.begin() + static_cast<ptrdiff_t>(e.at + e.added));
    for (size_t i : e.changed) applied[i] = rows[i];
    EXPECT_EQ(applied, rows);
  }

}

TEST(AppsPaneRows, RowsMadeOverTheLastOnesReadAsRowsMadeAnew) {
  // One memo and one list through snapshots that change records, the
  // clock and what the core lets go; each time as rows made anew.
  model::HostSnapshot s;
  for (int i = 0; i < 6; ++i) s.installedApps.push_back(AppsPaneApp(fmt::format("a{}", i), i % 3 == 2));
  s.runningNow = {AppsPaneRun("r1", "command"), AppsPaneRun("r2", "menu-bar", true)};
  s.serviceGrants = {{.id = "g1", .serviceName = "Exporter", .callerLabel = "n.html", .answer = "allow"}};
  s.pageGrants = {{.id = "p1", .name = "Build", .path = "/b.html", .answer = "allow"}};
  const std::vector<std::function<void(model::HostSnapshot&)>> steps = {
      [](model::HostSnapshot&) {},
      [](model::HostSnapshot& s) { s.installedApps[1].name = "Renamed"; },
      [](model::HostSnapshot& s) { s.installedApps[4].windowless = false; },
      [](model::HostSnapshot& s) { s.host.can = {{"page.revoke", true}}; },
      [](model::HostSnapshot& s) { s.host.can = {{"serviceGrant.remove", false}}; },
      [](model::HostSnapshot& s) { s.installedApps.erase(s.installedApps.begin()); },
      [](model::HostSnapshot& s) { s.runningNow[0].label = "ls"; },
      [](model::HostSnapshot& s) { s.serviceGrants.clear(); },
      [](model::HostSnapshot& s) {
        s.serviceGrants = {{.id = "g2", .serviceName = "Other", .callerLabel = "m.html", .answer = "never"}};
      },
      [](model::HostSnapshot& s) { s.installedApps.clear(); },
  };
  // The places of now whose record differs from was's at that place.
  const auto changedOf = [](const auto& now, const auto& was) {
    std::vector<size_t> out;
    for (size_t i = 0; i < now.size(); ++i)
      if (i >= was.size() || !(now[i] == was[i])) out.push_back(i);
    return out;
  };
  // Never told what changed, always told, and told every other call.
  const model::HostSnapshot start = s;
  for (int told = 0; told < 3; ++told) {
    SCOPED_TRACE(told);
    s = start;
    model::HostSnapshot was;
    AppsPaneRows::Memo memo, lazyMemo;
    std::vector<AppsRow> reused, lazy, eagerWas;
    for (size_t k = 0; k < steps.size(); ++k) {
      SCOPED_TRACE(k);
      steps[k](s);
      const base::SysTime now = kPaneNow + std::chrono::seconds(40 * static_cast<int>(k / 2));
      const auto apps = changedOf(s.installedApps, was.installedApps), runs = changedOf(s.runningNow, was.runningNow),
                 grants = changedOf(s.serviceGrants, was.serviceGrants),
                 pages = changedOf(s.pageGrants, was.pageGrants);
      AppsPaneRows::Changes changes;
      if (k > 0 && (told == 1 || (told == 2 && k % 2 == 1)))
        changes = {.apps = &apps, .runs = &runs, .grants = &grants, .pages = &pages};
      AppsPaneRows::rows(s, now, true, memo, reused, changes);
      const std::vector<AppsRow> fresh = AppsPaneRows::rows(s, now, true);
      EXPECT_EQ(reused, fresh);
      // Without their texts: filled, the same rows; the edit from the last
      // call's names every row the edit with texts names, and besides only
      // rows whose record changed (or all, when nothing could tell).
      const std::vector<AppsRow> lazyWas = lazy;
      AppsPaneRows::rows(s, now, true, lazyMemo, lazy, changes, true);
      std::vector<AppsRow> filled = lazy;
      for (AppsRow& r : filled) AppsPaneRows::fill(s, now, r);
      EXPECT_EQ(filled, fresh);
      const AppsPaneRows::Edit plain = AppsPaneRows::edit(eagerWas, fresh), later = AppsPaneRows::edit(lazyWas, lazy);
      EXPECT_EQ(std::tie(later.at, later.removed, later.added), std::tie(plain.at, plain.removed, plain.added));
      for (size_t i : plain.changed)
        EXPECT_NE(std::find(later.changed.begin(), later.changed.end(), i), later.changed.end()) << i;
      for (size_t i : later.changed) {
        const AppsRow& r = lazy[i];
        const std::vector<size_t>& of = r.kind == AppsPaneRows::Kind::run     ? runs
                                        : r.kind == AppsPaneRows::Kind::grant ? grants
                                        : r.kind == AppsPaneRows::Kind::page  ? pages
                                                                              : apps;
        const bool recordChanged = std::find(of.begin(), of.end(), static_cast<size_t>(r.index)) != of.end();
        const bool clock = r.kind == AppsPaneRows::Kind::run && k > 0 && k % 2 == 0;
        // Not told after a call that was, with no records kept to compare.
        const bool unknown = told == 2 && k % 2 == 0;
        EXPECT_TRUE(recordChanged || clock || unknown || std::find(plain.changed.begin(), plain.changed.end(), i) !=
                                                   plain.changed.end()) << i;
      }
      eagerWas = fresh;
      was = s;
    }
  }
  // Told, the records named unchanged are not compared: a row stays as it
  // was made.
  AppsPaneRows::Memo memo;
  std::vector<AppsRow> rows;
  AppsPaneRows::rows(s = start, kPaneNow, true, memo, rows);
  s.installedApps[0].name = "Untold";
  const std::vector<size_t> none;
  AppsPaneRows::rows(s, kPaneNow, true, memo, rows, {.apps = &none, .runs = &none, .grants = &none, .pages = &none});
  EXPECT_NE(rows, AppsPaneRows::rows(s, kPaneNow, true));
}

}  // namespace
}  // namespace fernwick::app::controls
