// Outside scripts of installed apps' pages and of pages that run commands,
// as the running core serves them: each pinnable https script pointed at
// its local copy in the configuration folder (fetched on the first load
// that misses it), a look again at the outside address at most hourly per
// app and script with one notice per new content there, and the fix that
// pins or copies an app's scripts into its file on the person's answer.
//
// A page pushed to open copies or compared by a watcher is projected live:
// only copies already kept are used, nothing is fetched or checked.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"
#include "core/program/script_fixes/checks.h"
#include "core/program/script_fixes/plan.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::installed {

// The page as it goes to a browser or an app window: path names its
// document, page_url is where it is served.
std::string ProjectAppScripts(hoststate::App& a, const base::Context& ctx, const std::string& path, std::string page,
                              const std::string& page_url, bool live);

// page with every pinnable script (https, a host, no user part, not the
// page runtime, allowed) pointed at its copy: kept ones always, missing
// ones fetched and kept unless live. A record schedules the checks of kept
// copies (not live).
std::string PinOutsideScripts(hoststate::App& a, const base::Context& ctx, std::string page, const std::string& page_url,
                              const scriptfix::AllowTest& allow, const pageapps::Record* record, bool live);

// The origin an app's page is served at ("" when there is none).
std::string AppOrigin(hoststate::App& a, const pageapps::Record& r);

// Rewrites the app's file by plan when it still holds exactly planned.
base::Status FixScripts(hoststate::App& a, const base::Context& ctx, std::string_view planned,
                        const scriptfix::Plan& plan, const pageapps::Record& r);

// Offers to fix the app's unpinned scripts (loaded_hash: the code the
// window loaded; unpinned: its unpinned scripts), at most once a minute
// per app; runs on the caller's thread until answered (120 s at most) or
// until ctx ends (the task it runs on is ended at the host's stop).
// Whether the scripts were fixed.
bool OfferScriptFix(hoststate::App& a, const base::Context& ctx, const pageapps::Record& r,
                    const std::string& loaded_hash, const std::vector<std::string>& unpinned);

// The schedule of checks (made on first use with the host's tasks); tests
// may give their own clock before the first use.
scriptfix::Checks& ScriptChecks(hoststate::App& a);
void SetScriptCheckClock(hoststate::App& a, scriptfix::Checks::Clock now);
// Ends the checks and waits for them (shutdown).
void CloseScriptChecks(hoststate::App& a);

}  // namespace fernwick::installed
