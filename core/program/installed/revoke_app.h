// Taking back what an app may do and making its document the person's own:
// grants deleted (and an open window told which powers went), Ask AI
// switched off or on, a refused power asked about again, and the claim of a
// document that came from elsewhere, confirmed by typed words.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/apps/store/grant.h"
#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::installed {

inline constexpr std::string_view kNoSuchAppError = "installed: no such app";
inline constexpr std::string_view kNotClaimable = "installed: not a file the person can claim";
// What the person types to claim a document.
inline constexpr std::string_view kClaimWords = "R HRINYKUJCK";

// Deletes the app's grants that match selects, logging a "revoke" entry for
// each; with all, "files" and "ai" count as withdrawn too. An open window is
// told the withdrawn powers (the allows removed, in order, without repeats).
base::Status RevokeGrants(hoststate::App& a, const std::string& id, const std::function<bool(const pageapps::Grant&)>& match,
                          bool all);
// Off stores a plain "never" of "ai" (and tells an open window "ai" went);
// on removes that "never" only, not an hourly one.
base::Status SetAppAskAI(hoststate::App& a, const std::string& id, bool on);
// Removes the app's "never" answers of the power ("ai-hourly" the hourly
// AI one, "files-keep" those of "files").
base::Status AllowAppAsking(hoststate::App& a, const std::string& id, const std::string& power);

// Starts the claim question of an app from elsewhere whose document exists
// on a task of the host's; answered at once.
base::Status ClaimApp(hoststate::App& a, const std::string& id);
// Asks and, on "allow" with the typed words while the code stayed the same,
// records the document as the person's own: whether it was claimed.
bool AskClaimApp(hoststate::App& a, const base::Context& ctx, const pageapps::Record& r);
// The apps of the document become the person's (the document was claimed).
void ClaimInstalledApps(hoststate::App& a, const std::string& path);

}  // namespace fernwick::installed
