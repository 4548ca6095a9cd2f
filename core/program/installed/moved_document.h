// What the rest of the core holds of an app document that moved: its
// registration on the single-file site that serves it (and the address
// that site keeps for it in the settings), its page token in a served
// folder, and the page it left there kept apart from the folder's notices. The app's record, trust and watch follow elsewhere
// (AfterDocumentMoved).
#pragma once

#include <string>
#include <vector>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"

namespace fernwick::installed {

// The document's registration on the single-file site that holds old_path
// moves to new_path; a document's own site is keyed by the new path from
// now on and keeps its address. With no site holding it, the address the
// settings keep for old_path moves to new_path (not for a trusted folder).
// Settings changed are saved ("following moved app <address>"). The
// document's new address on its site, "" when no site holds it or the move
// failed.
std::string RebindMovedSiteDocument(hoststate::App& a, const std::string& old_path, const std::string& new_path);
// The page token of old_path in its served folder follows the document:
// moved within the folder, handed to the other served folder it went to, or
// taken out and remembered for the app when it left served folders.
void CarryPageToken(hoststate::App& a, const pageapps::Record& r, const std::string& old_path,
                    const std::string& new_path);

// An app not the person's own whose document was at path (in a served
// folder) leaves that page kept apart from the folder's file-change
// notices, until the core restarts.
void KeepApartAfter(hoststate::App& a, const std::string& path, const pageapps::Record& r);
// The served folder's pages kept apart from its file-change notices: those
// apps from elsewhere left, then the documents of apps not the person's own
// in it (in the store's order; a page may come twice).
std::vector<std::string> KeptApartApps(hoststate::App& a, const std::string& folder_id);

}  // namespace fernwick::installed
