// What the shells show of every installed app, gathered for each snapshot:
// its place, owner and code state, the powers it holds or may no longer ask
// for, the folders it keeps, its recent activity and clipboard reads, and
// for a service app what it provides. An app whose desktop entry is gone is
// left out and a sweep is asked for, which puts it right or forgets it.
#pragma once

#include <string>
#include <vector>

#include "core/apps/store/grant.h"
#include "core/program/app_state/app.h"
#include "core/shell/planner/facts.h"

namespace fernwick::installed {

// The most recent activity entries listed per app.
inline constexpr int kFactsActivity = 20;

// The folders and files an app keeps (its "files" allows with a root, one
// per root, in the rows' order) and the powers it may no longer ask for (its
// "never" answers, an hourly AI one as "ai-hourly", sorted, each once).
struct KeptAndNever {
  std::vector<appcore::KeptRoot> kept;
  std::vector<std::string> never;
};
KeptAndNever KeptAndNeverOf(const std::vector<pageapps::Grant>& rows);

// One entry per installed app in the store's order; none without stores.
std::vector<appcore::InstalledApp> InstalledAppFacts(hoststate::App& a);

}  // namespace fernwick::installed
