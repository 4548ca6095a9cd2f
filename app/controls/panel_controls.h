// The menu-bar panel's rules: which rows and buttons show, how conflicts
// are grouped, which apps show a recent followed code change and which
// notice the app card shows (PanelControls); and the folder a new app is
// made in (NewAppControls). Pure functions of the snapshot and its values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/host_snapshot.h"
#include "lib/base/time_format.h"

namespace fernwick::app::controls {

namespace NewAppControls {
// A folder offered as the place of a new app; local when it is on this
// computer only (neither a sync account's nor a team's).
struct Place {
  std::string id;
  std::string name;
  bool served = false;
  bool local = false;
  bool operator==(const Place&) const = default;
};

std::vector<Place> places(const std::vector<model::Folder>& folders);
// The picked folder when it is served; else the first served local folder
// named "workspace"; else the first served folder; none without one.
std::optional<std::string> folderID(const std::vector<Place>& places, const std::optional<std::string>& chosen);
}  // namespace NewAppControls

namespace PanelControls {
// The conflicts of one folder (by name) that wait.
struct ConflictGroup {
  std::string folder;
  int64_t count = 0;
  bool operator==(const ConflictGroup&) const = default;
};

// True on the sample; else the core's permission for the action type.
bool showsDocumentAction(std::string_view type, const model::HostSnapshot& snapshot);
// Off with HTML file apps turned off; else on the sample, or as the core
// allows "app.install".
bool showsInstallApp(const model::HostSnapshot& snapshot);
bool showsExport(bool isSample, bool can);
bool showsUpdate(bool can);
bool showsSyncPause(bool can);
bool showsAnswer(bool can);
bool showsNewFromTemplate(int64_t documents);
bool showsFooterSyncPause(int64_t documents, bool connected, bool can);
bool showsAppLog(bool isSample);
bool asksAnotherDestination(std::string_view refusalCode);
// The item's title, unless HTML file apps are not available and the item is
// not about an app or a claimed file: then the program line.
std::string waitingTitle(const model::WaitingItem& item, const std::optional<model::ProgramRequest>& request,
                         bool appsAvailable, std::string_view programLine);
// The app card's notice for the snapshot's notice code; none for the rest.
std::optional<std::string> appNotice(const std::optional<std::string>& notice);
// The waiting conflicts that earn a dot, counted per folder name (the
// item's detail when its folder is not listed), in order of first meeting.
std::vector<ConflictGroup> conflictGroups(const model::HostSnapshot& snapshot);
// The apps with full access that follow their file and whose first
// followed code change is less than a day before now (or after it).
std::vector<model::InstalledApp> followedCodeChanges(const std::vector<model::InstalledApp>& apps,
                                                     base::SysTime now);
}  // namespace PanelControls

}  // namespace fernwick::app::controls
