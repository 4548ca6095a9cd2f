// The git context of a folder job: a short account of the folder's git
// state for the agent (its branch, up to 40 branches, the commits of the
// current line of work since it left a base branch, at most 50, and their
// bounded diff), read through the gate. Git problems never fail it: each
// becomes a sentence that tells the agent to name only file sources, or to
// name the range it needs as a git source.
#pragma once

#include <cstdint>
#include <string>

#include "core/agents/ai_tools/gate.h"
#include "core/agents/git_read/pool.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aitools {

// The diff limit of most agents.
inline constexpr int64_t kContextDiffBytes = 262144;

// The context text for folder (absolute, links resolved); an error only
// when ctx has ended.
base::Result<std::string> GitContext(const base::Context& ctx, Gate& gate, gitread::Pool& pool,
                                     const std::string& folder, int64_t max_bytes);

// A short phrase for a git error: "one of them does not exist", "they share
// no history", "it took too long" or "the repository could not be read".
std::string PlainGitError(const base::Error& e);

}  // namespace fernwick::aitools
