// The Apps pane and the page of one installed HTML file app: an app row's
// name and second line, who an app belongs to, which allowed powers to
// list, the state of changed code, background clipboard reads, whether to
// offer claiming the app, the questions before two risky switches, and the
// lines of page grants, service grants and background services. Every text
// an app or the core supplies is cleaned as page text first. Pure functions
// of their arguments.
//
// Ownership: an app is from elsewhere when the core's owner word says
// "elsewhere"; without an owner word, when it came from anywhere but this
// computer (an origin other than "mine"; no origin counts as one's own).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls/folder_controls.h"
#include "app/model/grants.h"
#include "app/model/host_snapshot.h"
#include "app/model/installed_app.h"

namespace fernwick::app::controls {

// The row that tells the state of an app's changed code.
struct AppCodeStateRow {
  std::string title;
  std::string status;
  std::optional<std::string> subtitle;
  bool isPending = false;  // the changed code waits for the person's review
  bool operator==(const AppCodeStateRow&) const = default;
};

// A label and its value.
struct TitledValue {
  std::string title;
  std::string value;
  bool operator==(const TitledValue&) const = default;
};

namespace AppsControls {
using model::InstalledApp;

// The file types an app can be installed from, as MIME types: HTML and
// Fernwick's own document type.
inline constexpr std::array<std::string_view, 2> htmlTypes = {"text/html", "application/x-fernwick"};

// The app's name; else its file's name; else "HTML file app".
std::string appName(const InstalledApp& app);
// The path with the home folder written "~", after the owner label and " · "
// when there is one.
std::string subtitle(const InstalledApp& app, std::string_view home);
std::string subtitle(const InstalledApp& app);  // with the person's home folder
// Who an app belongs to ("Yours", "From elsewhere", else by origin or the
// word itself); none when neither says.
std::optional<std::string> ownerLabel(const std::optional<std::string>& owner,
                                      const std::optional<std::string>& origin);
// Where an app came from ("Made on this computer", "Signed by Fernwick",
// "From a shared folder", "From outside this computer"); none for an absent
// or unknown word.
std::optional<std::string> originLabel(const std::optional<std::string>& origin);
bool isFromElsewhere(const InstalledApp& app);
// The line under an app's Ask AI switch.
std::string askAISub(const InstalledApp& app);
// The allowed powers to list, in order; Ask AI left out for one's own app,
// which has a switch for it.
std::vector<model::AllowedPower> allowedRows(const InstalledApp& app);
// The code state row; none without a code state.
std::optional<AppCodeStateRow> codeStateRow(const InstalledApp& app);
// "Clipboard reads": "1 background read", "<n> background reads"; none
// below one.
std::optional<TitledValue> clipboardReadsRow(const InstalledApp& app);
// Whether claiming the app as one's own is offered: a claimable app from
// elsewhere whose file is there, and the core allows "app.claimFile".
bool showsClaim(const InstalledApp& app, const model::HostSnapshot& snapshot);
// The short name of a kept folder (its last path component); empty
// without one.
std::string keptName(const std::optional<std::string>& root);
// The question before the shared switch of an app in a shared folder goes
// off; none when it goes on or the app is in no shared folder.
std::optional<SharedOffQuestion> sharedOffQuestion(const InstalledApp& app, bool on);
// The question before every app from elsewhere is treated as one's own;
// none when that goes off.
std::optional<SharedOffQuestion> dangerQuestion(bool on);
// "Never asks to run commands" or "Can run commands on this computer", then
// " · " and the page's path.
std::string pageSubtitle(const model::PageGrant& grant);
// Only when the core's map holds "page.revoke" true.
bool canRevokePage(const model::HostSnapshot& snapshot);
// A background service's state word in words ("Running", "Restarting…",
// "Stopped (error)", else "Idle").
std::string serviceStatusLabel(const std::optional<std::string>& status);
// Who calls a service, under the grant's row.
std::string serviceCallerSubtitle(const model::ServiceGrant& grant, std::string_view home);
std::string serviceCallerSubtitle(const model::ServiceGrant& grant);  // with the person's home folder
// As the core allows "serviceGrant.remove" (an empty map allows it).
bool canRemoveServiceGrant(const model::HostSnapshot& snapshot);

// The folder that holds path: everything before its last component ("/"
// for a file at the root, "" for a bare name).
std::string ParentPath(std::string_view path);

}  // namespace AppsControls

}  // namespace fernwick::app::controls
