#include "app/screens/apps/app_page_fixtures.h"

namespace fernwick::app::screens {
namespace {

using model::AppActivity;

std::vector<AppActivity> someActivity() {
  return {
      {.at = "2024-01-02T02:58:00Z", .kind = "command", .run = "r1", .phase = "start",
       .argv = std::vector<std::string>{"npm", "run", "export"}},
      {.at = "2024-01-02T02:40:00Z", .kind = "files", .root = "~/Documents/Exports", .reads = 4, .writes = 2},
      {.at = "2024-01-02T02:10:00Z", .kind = "grant", .power = "notifications"},
      {.at = "2024-01-01T22:00:00Z", .kind = "install"},
  };
}

}  // namespace

void AppsServicesFixture(model::HostSnapshot& s) {
  model::InstalledApp exporter{.id = "exporter",
                               .name = "Exporter",
                               .path = "~/Tools/exporter.html",
                               .origin = "mine",
                               .kept = {{.root = "r-exports", .name = "Exports", .path = "~/Documents/Exports",
                                         .kind = "directory"}},
                               .never = {"clipboard-read"},
                               .activity = someActivity(),
                               .follows = true,
                               .allowed = std::vector<model::AllowedPower>{{.power = "notifications"}},
                               .windowless = true,
                               .serviceName = "PDF export",
                               .serviceStatus = "running"};
  model::InstalledApp indexer{.id = "indexer",
                              .name = "Indexer",
                              .path = "~/Tools/indexer.html",
                              .missing = true,
                              .origin = "unknown",
                              .owner = "elsewhere",
                              .codeState = "pending",
                              .windowless = true,
                              .serviceStatus = "failed",
                              .serviceError = "exited with status 1"};
  s.installedApps.push_back(std::move(exporter));
  s.installedApps.push_back(std::move(indexer));
  s.serviceGrants = {
      {.id = "sg-notes", .serviceID = "exporter", .serviceName = "Exporter", .callerOrigin = "folder:~/Notes",
       .callerLabel = "Notes", .answer = "allow", .at = "2024-01-01T10:00:00Z"},
      {.id = "sg-plan", .serviceID = "exporter", .serviceName = "Exporter", .callerOrigin = "file:~/Notes/plan.html",
       .callerLabel = "plan.html", .answer = "never", .at = "2024-01-01T11:00:00Z"},
  };
}

void AppPageFixture(model::HostSnapshot& s) {
  if (s.installedApps.empty()) return;
  model::InstalledApp& a = s.installedApps.front();
  a.origin = "unknown";
  a.owner = "elsewhere";
  a.claimable = true;
  a.codeState = "pending";
  a.clipboardReads = 7;
  a.follows = true;
  a.kept = {{.root = "r-notes", .name = "Notes", .path = "~/Notes", .kind = "directory"},
            {.root = "r-plan", .name = "plan.txt", .path = "~/Notes/plan.txt", .kind = "file"}};
  a.shared = model::FolderShared{.service = "Dropbox", .on = true};
  a.fullAccess = "granted";
  a.fullAccessTyped = true;
  a.allowed = std::vector<model::AllowedPower>{
      {.power = "notifications"}, {.power = "ai"}, {.power = "shortcuts", .scope = "Ctrl+Shift+K"}};
  a.never = {"camera"};
  a.activity = someActivity();
}

}  // namespace fernwick::app::screens
