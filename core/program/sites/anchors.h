// Where a document belongs among the trusted folders: the trusted folder
// that anchors it (the deepest one with an address of its own or of a team,
// else the outermost), whether it is a stranger there, and whether it gets an
// origin of its own. A trusted folder whose identity no longer matches anchors
// nothing.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/program/app_state/app.h"

namespace fernwick::config {
struct TrustedFolder;
}

namespace fernwick::flows {

// The trusted folder that anchors path (identity checked), if any.
std::optional<std::string> TrustedAnchor(hoststate::App& a, const std::string& path);
// The anchor of a document: its trusted anchor (trusted = true), else its folder.
std::pair<std::string, bool> AnchorFor(hoststate::App& a, const std::string& path);
// Whether a trusted folder is the path or contains it (no identity check).
bool TrustedCovers(hoststate::App& a, const std::string& path);
// Whether the document gets a document site of its own.
bool OwnOrigin(hoststate::App& a, const std::string& path);
// The trusted folder (not the home folder) whose shared address serves the
// document, when the document has no origin of its own; none otherwise.
std::optional<std::string> SharedTrustedAddress(hoststate::App& a, const std::string& path);
// Whether a document in a trusted folder is a stranger to be asked about.
bool Stranger(hoststate::App& a, const std::string& path);
// Whether a document of a site would now be asked about (or warned of)
// before its page may read outside its folder: a stranger in a trusted
// folder's site, else a document neither trusted nor allowed for its
// current code. Such a site's read grants lapse, at a restart and live.
bool NeedsTrustWarning(hoststate::App& a, bool trusted_site, const std::string& path);
// Whether the trusted folder is still the folder that was trusted (its
// recorded identity, when any, matches).
bool StillSameFolder(hoststate::App& a, const config::TrustedFolder& tf);

}  // namespace fernwick::flows
