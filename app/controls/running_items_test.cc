#include "app/controls/running_items.h"

#include <gtest/gtest.h>

#include "app/coding/date.h"

namespace fernwick::app::controls {
namespace {

using model::RunningItem;
using namespace std::chrono_literals;

const base::SysTime kNow = *coding::ParseDateWithoutFraction("2026-03-01T10:00:00Z");

TEST(RunningItems, Duration) {
  const std::pair<base::SysTime, const char*> cases[] = {
      {kNow, "0s"},         {kNow - 59s, "59s"},         {kNow - 60s, "1m"}, {kNow - 119s, "1m"}, {kNow - 3599s, "59m"},
      {kNow - 3600s, "1h"}, {kNow - 49h - 59min, "49h"}, {kNow + 30s, "0s"},  // a start after now
  };
  for (const auto& [start, want] : cases) {
    EXPECT_EQ(AppsControls::duration(base::FormatRFC3339(start), kNow), want) << base::FormatRFC3339(start);
  }
  // Now itself may fall between two seconds; the start is rounded down with it.
  EXPECT_EQ(AppsControls::duration("2026-03-01T09:59:01Z", kNow + 999ms), "59s");
  EXPECT_EQ(AppsControls::duration("2026-03-01T11:00:00+01:00", kNow), "0s");
  // An instant far from now still gives its hours.
  EXPECT_EQ(AppsControls::duration("1700-01-01T00:00:00Z", kNow), "2859082h");
  EXPECT_EQ(AppsControls::duration("yesterday", kNow), "");
  EXPECT_EQ(AppsControls::duration("2026-03-01T09:59:01.5Z", kNow), "");
}

TEST(RunningItems, LinesIconsAndNames) {
  const std::string started = "2026-03-01T09:58:00Z";  // two minutes before now
  auto item = [&](std::string kind, std::optional<std::string> label, std::string engine = "") {
    return RunningItem{.id = "r",
                       .appID = "a",
                       .appName = "Board",
                       .kind = std::move(kind),
                       .engine = std::move(engine),
                       .started = started,
                       .label = std::move(label)};
  };
  struct Case {
    RunningItem item;
    const char* line;
    const char* icon;
  };
  const Case cases[] = {
      {item("command", "npm run\nbuild"), "npm run build \u00b7 2m", "terminal"},
      {item("command", std::nullopt), " \u00b7 2m", "terminal"},
      {item("menu-bar", std::nullopt), "Running in the tray \u00b7 2m", "menubar.rectangle"},
      {item("service", "x"), "Background service \u00b7 2m", "gearshape.2"},
      {item("agent-turn", "Fixing the header"), "Fixing the header", "sparkles"},
      {item("agent-turn", std::nullopt, "codex"), "Asking Codex\u2026 \u00b7 2m", "sparkles"},
      {item("ai", std::nullopt, "agy"), "Asking Gemini\u2026 \u00b7 2m", "sparkles"},
      {item("ai", std::nullopt), "Asking AI\u2026 \u00b7 2m", "sparkles"},
      {item("ask", "Notes", "claude"), "Asking Claude about Notes\u2026 \u00b7 2m", "sparkles"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppsControls::runningSubtitle(c.item, kNow), c.line) << c.item.kind;
    EXPECT_EQ(AppsControls::runningIcon(c.item), c.icon) << c.item.kind;
  }
  RunningItem bad = item("menu-bar", std::nullopt);
  bad.started = "soon";
  EXPECT_EQ(AppsControls::runningSubtitle(bad, kNow), "Running in the tray");

  RunningItem nameless = item("command", std::nullopt);
  EXPECT_EQ(AppsControls::runName(nameless), "Board");
  nameless.appName = " \u200b";
  EXPECT_EQ(AppsControls::runName(nameless), "HTML file app");
}

TEST(RunningItems, StopNotices) {
  model::HostSnapshot s;
  s.runningNow = {
      {.id = "1", .appName = "Board", .kind = "command", .label = "make", .stopNotice = true},
      {.id = "2", .appName = "Board", .kind = "command", .stopNotice = false},
      {.id = "3", .appName = "", .kind = "menu-bar"},
      {.id = "4", .appName = "Li\u202est", .kind = "service", .label = "", .stopNotice = true},
  };
  const std::vector<RunningItem> runs = AppsControls::stopNoticeRuns(s);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].id, "1");
  EXPECT_EQ(runs[1].id, "4");
  EXPECT_EQ(AppsControls::stopNoticeText(runs[0]), "Board started make for the first time after an outside edit.");
  EXPECT_EQ(AppsControls::stopNoticeText(runs[1]), "List started service for the first time after an outside edit.");
  EXPECT_EQ(AppsControls::stopNoticeText(s.runningNow[2]),
            "HTML file app started menu-bar for the first time after an outside edit.");
}

}  // namespace
}  // namespace fernwick::app::controls
