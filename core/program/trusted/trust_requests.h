// Folders trusted at the word of someone other than a planned action: the
// answer "trust-folder" to a page's read question, a page asking to trust
// its own folder (its trust request when the person opened it, or the
// banner of a file reached from a link), and the folder chooser behind the
// dashboard's "folder.trust". Also the two confirmations that trust
// operations and dashboard grants ask, and the notifications that tell the
// person a trust was refused.
//
// A page never chooses what is trusted: a folder that is, holds or lies in
// one of the person's main personal folders is refused from a read
// question, and a folder that is or holds a protected folder is refused
// from a page's request before anything is asked. A question that cannot
// be shown (no display, no dialog program) is no answer: the request is
// refused as unasked, the advice is logged, and the site asks again next
// time. Nothing here holds a lock while the person is asked.
#pragma once

#include <string>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/pages/site/hooks.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::flows {

// The title of every trust question and notification.
inline constexpr std::string_view kTrustTitle = "Fernwick";

// Trusts folder, picked in a read question whose read access the site
// already granted. Refused (and the person told) for a main personal
// folder or when trusting fails.
base::Status TrustFromPrompt(hoststate::App& a, const std::string& folder);

// The question's text for a page's request to trust its document's folder.
std::string TrustRequestMessage(const std::string& document, const std::string& folder, bool opened_by_person);
// A page's request to trust its document's folder: asks the person (in
// "Needs you" under the desktop app, else the native dialog) and trusts
// the folder on "Trust folder". ctx ends the wait (the site closing).
server::TrustAnswer TrustFromPage(hoststate::App& a, const base::Context& ctx, const std::string& document,
                                  bool opened_by_person);

// The dashboard's "folder.trust": chooses a folder, confirms a main
// personal folder, trusts it; gives the trusted folders' rows.
std::vector<FolderRow> PickAndTrustFolder(hoststate::App& a);

// Two buttons, button and "Deny": the runtime's trust confirmation when
// set, else the native dialog (no under the desktop app).
base::Result<bool> ConfirmTrustRequest(hoststate::App& a, const std::string& title, const std::string& message,
                                       const std::string& button, const base::Context& ctx = base::Background());
// Two buttons, button and "Cancel": the same replacement when set, else
// the native dialog (no under the desktop app).
base::Result<bool> ConfirmTrayChange(hoststate::App& a, const std::string& title, const std::string& message,
                                     const std::string& button);

// Tells the person, from a background task, that folder was not trusted.
void ReportTrustRefused(hoststate::App& a, const std::string& folder, const std::string& reason);
void ReportPageTrustRefused(hoststate::App& a, const std::string& folder);

// Fills the trust hooks of a site's server: TrustFolder, TrustRequest
// (waits end with ctx), MayTrustFolder and MainFolder.
void FillTrustHooks(hoststate::App& a, const base::Context& ctx, server::Hooks& h);

}  // namespace fernwick::flows
