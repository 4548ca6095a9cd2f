// Where the script runtime of background services comes from. This build
// carries no service program archive, so the environment names it: the node
// program and the runner script (svc.cjs).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "lib/base/error.h"

namespace fernwick::svchost {

// Reads one environment variable ("" when unset).
using EnvLookup = std::function<std::string(const char* name)>;

struct Runtime {
  std::string node, script;
};

// The first of: FERNWICK_SVC_NODE with FERNWICK_SVC_SCRIPT, both non-empty;
// FERNWICK_SVC_CMD of at least two words (node, then script); the sync
// service's FERNWICK_SERVICE_CMD of at least two words, with svc.cjs in the
// folder of its last word when that file exists. Otherwise the error
// "no service runner is installed" (its text without a package prefix: it
// goes into the log line as it is).
base::Result<Runtime> ResolveServiceRuntime(const EnvLookup& env);
// The process's own environment.
std::string ProcessEnv(const char* name);

inline constexpr std::string_view kNoRunnerText = "no service runner is installed";

}  // namespace fernwick::svchost
