// Trusted folders: the operations that change the list of trusted folders
// and keep what hangs on it in step: the live sites and their document
// registrations, remembered site ports and address labels, read roots and
// the pending read questions.
//
// Every change is written to the settings record before live state is
// touched; a failed save puts the settings back and leaves the live state as
// it was. The application lock (App::mu) is held across each composite change
// of the list together with the site list and across its save; the settings
// record takes its own lock inside each call. Building a site happens outside
// the application lock; live-sync subscribers, unsaved-edit reports and
// routing again happen after it is released. Functions ending in Locked run
// with the application lock held.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/shell/planner/plan.h"
#include "core/program/app_state/app.h"
#include "core/pages/session/file.h"
#include "core/shell/shell_api/wire.h"
#include "core/trust/policy/policy.h"
#include "lib/base/error.h"

namespace fernwick::flows {

// One tray row of a trusted folder.
struct FolderRow {
  std::string path;
  std::string label;
  bool serving = false;
};

// A registration taken from a site to be routed again.
struct Registration {
  std::string path;
  server::session::Provenance via = 0;
};

struct Owner;

// The address of a document that a serving served folder holds, each
// name of its relative path escaped.
std::string ServedURL(const Owner& owner);

// The rules of which folders may be trusted, for this host's home folder.
trust::Policy TrustPolicy(hoststate::App& a);

// Trusts a folder and serves it as a folder of its own.
base::Status TrustFolder(hoststate::App& a, const std::string& path);
// Trusts a folder: its canonical path, or why it cannot be trusted
// ("could not save config: ..." when the settings cannot be written).
base::Result<std::string> TrustFolderOnly(hoststate::App& a, const std::string& path);
// Gives every trusted folder under folder that has a remembered address
// label its own address; the paths whose flag was set.
std::vector<std::string> TakeOwnAddressLocked(hoststate::App& a, const std::string& folder);
// Builds and publishes the trusted site of path when it anchors its own
// documents and has no site yet; unless quiet, saves the settings.
void BindLive(hoststate::App& a, const std::string& path, bool quiet);
bool ShouldBindLive(hoststate::App& a, const std::string& path);
bool ShouldBindLiveLocked(hoststate::App& a, const std::string& path);
// Makes folder a trusted read root of its own site, if it has one.
void AdoptLocked(hoststate::App& a, const std::string& folder);
// The site whose anchor and key are folder, or null.
std::shared_ptr<Site> OwnSiteLocked(hoststate::App& a, const std::string& folder);

// Stops trusting a folder; nothing when it is not trusted.
base::Status UntrustFolder(hoststate::App& a, const std::string& path);
// The "folder.stopTrusting" effect.
std::optional<shellapi::Refusal> StopTrustingFolder(hoststate::App& a, const appcore::Effect& e);
// The "folder.merge" effect: a folder with its own address goes back onto
// the site of the trusted folder around it.
std::optional<shellapi::Refusal> MergeFolder(hoststate::App& a, const appcore::Effect& e);
// The "folder.trust" effect.
std::optional<shellapi::Refusal> TrustFromAction(hoststate::App& a, const appcore::Effect& e);
// The trusted folder around folder (folder not trusted itself), if any.
std::optional<std::string> TrustedAround(hoststate::App& a, const std::string& folder);
// Trusts folder, which lies inside the trusted folder outer, at an address
// of its own; the outer site's documents under it move to the new site.
std::optional<shellapi::Refusal> TrustInsideTrusted(hoststate::App& a, const std::string& folder,
                                                    const std::string& outer);
// Refuses "unsaved-edits" (subject) while a page holds unsaved edits or a
// source of unsaved reports did not answer.
std::optional<shellapi::Refusal> FlushOpenPages(hoststate::App& a, const std::string& subject);
// Registers each document again on the site that should hold it now.
void RouteAgain(hoststate::App& a, const std::vector<Registration>& regs, const std::string& reason);
// Closes and removes sites, revokes folder as a read root of every other
// site; the document paths the closed sites held.
std::vector<std::string> CloseSitesLocked(hoststate::App& a, const std::vector<std::shared_ptr<Site>>& sites,
                                          const std::string& folder, bool revoke_reads);
// CloseSitesLocked for many folders at once (revoke_reads false), each with
// the sites it closes: the sites leave the list in one pass, and each folder
// stops being a trusted root of the sites that stay. The document paths
// each folder's closed sites held, in the order of groups.
std::vector<std::vector<std::string>> CloseSitesForFoldersLocked(
    hoststate::App& a, const std::vector<std::pair<std::string, std::vector<std::shared_ptr<Site>>>>& groups);
// (RemoveSiteLocked, which takes a site out of the site list and the host
// table, is the sites registry's.)

// The address at which a document is served (registered through its
// trusted folder when needed); nothing when it cannot be routed.
std::optional<std::string> ServeURL(hoststate::App& a, const std::string& document);
// One row per trusted folder, in list order.
std::vector<FolderRow> TrustedFolderRows(hoststate::App& a);

// The trusted folders as the shell's plans list them: id, path and the id of
// the nearest trusted folder around each.
std::vector<appcore::FolderFact> TrustedFolderFacts(hoststate::App& a);

// The warnings that trusting or serving folder would show: "personal-folder"
// and "contains-trusted".
std::vector<shellapi::Warning> FolderWarnings(hoststate::App& a, const std::string& folder);

}  // namespace fernwick::flows
