#include "app/screens/apps/apps_fixtures.h"

#include <chrono>

#include "lib/base/time_format.h"

namespace fernwick::app::screens {
namespace {

// The wall time seconds before now.
std::string before(std::string_view now, int seconds) {
  auto t = base::ParseRFC3339(now);
  if (!t) return std::string(now);
  return base::FormatRFC3339(*t - std::chrono::seconds(seconds));
}

}  // namespace

void AppsRunningFixture(model::HostSnapshot& s, std::string_view now) {
  s.runningNow = {
      {.id = "run-dev", .appID = "focus-timer", .appName = "Focus Timer", .kind = "command", .engine = "",
       .started = before(now, 45), .label = "npm run dev"},
      {.id = "run-test", .appID = "focus-timer", .appName = "Focus Timer", .kind = "command", .engine = "",
       .started = before(now, 130), .label = "npm test", .stopNotice = true},
      {.id = "run-tray", .appID = "focus-timer", .appName = "Focus Timer", .kind = "menu-bar", .engine = "",
       .started = before(now, 3 * 3600)},
      {.id = "run-turn-1", .appID = "daily-journal", .appName = "Daily Journal", .kind = "agent-turn",
       .engine = "claude", .started = before(now, 20), .label = "Claude Code turn"},
      {.id = "run-turn-2", .appID = "daily-journal", .appName = "Daily Journal", .kind = "agent-turn",
       .engine = "codex", .started = before(now, 75)},
  };
}

void AppsGrantsFixture(model::HostSnapshot& s) {
  s.programsRetiredNotice = true;
  s.preferences.dangerApps = true;
  s.serviceGrants = {
      {.id = "sg-1", .serviceID = "exporter", .serviceName = "Exporter", .callerOrigin = "folder:~/Team",
       .callerLabel = "notes.html", .answer = "allow", .at = "2024-01-01T10:00:00Z"},
      {.id = "sg-2", .serviceID = "exporter", .serviceName = "Exporter", .callerOrigin = "file:~/Notes/plan.html",
       .callerLabel = "plan.html", .answer = "never", .at = "2024-01-01T11:00:00Z"},
  };
  s.pageGrants = {
      {.id = "pg-1", .name = "Build dashboard", .path = "~/Sites/build.html", .answer = "allow"},
      {.id = "pg-2", .name = "Old tools", .path = "~/Sites/tools.html", .answer = "never"},
  };
  s.host.can["page.revoke"] = true;
}

}  // namespace fernwick::app::screens
