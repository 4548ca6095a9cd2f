#include "app/screens/apps/app_page_fixtures.h"

namespace fernwick::app::screens {
namespace {

using model::AppActivity;

std::vector<AppActivity> someActivity() {
  std::vector<AppActivity> out(4);
  out[0].at = "2024-01-02T02:58:00Z";
  out[0].kind = "command";
  out[0].run = "r1";
  out[0].phase = "start";
  out[0].argv = std::vector<std::string>{"npm", "run", "export"};
  out[1].at = "2024-01-02T02:40:00Z";
  out[1].kind = "files";
  out[1].root = "~/Documents/Exports";
  out[1].reads = 4;
  out[1].writes = 2;
  out[2].at = "2024-01-02T02:10:00Z";
  out[2].kind = "grant";
  out[2].power = "notifications";
  out[3].at = "2024-01-01T22:00:00Z";
  out[3].kind = "install";
  return out;
}

}  // namespace

void AppsServicesFixture(model::HostSnapshot& s) {
  model::InstalledApp exporter;
  exporter.id = "exporter";
  exporter.name = "Exporter";
  exporter.path = "~/Tools/exporter.html";
  exporter.origin = "mine";
  exporter.kept = {{.root = "r-exports", .name = "Exports", .path = "~/Documents/Exports", .kind = "directory"}};
  exporter.never = {"clipboard-read"};
  exporter.activity = someActivity();
  exporter.follows = true;
  exporter.allowed = std::vector<model::AllowedPower>{{.power = "notifications"}};
  exporter.windowless = true;
  exporter.serviceName = "PDF export";
  exporter.serviceStatus = "running";
  model::InstalledApp indexer;
  indexer.id = "indexer";
  indexer.name = "Indexer";
  indexer.path = "~/Tools/indexer.html";
  indexer.missing = true;
  indexer.origin = "unknown";
  indexer.owner = "elsewhere";
  indexer.codeState = "pending";
  indexer.windowless = true;
  indexer.serviceStatus = "failed";
  indexer.serviceError = "exited with status 1";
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
