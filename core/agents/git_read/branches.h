// The branches of a repository: local ones (refs/heads/), then
// remote-tracking ones (refs/remotes/), each group by name, at most 5000;
// the local branch HEAD names is marked current (none for a detached or
// unborn HEAD). Symbolic references, tags and other references are left out.
#pragma once

#include <string>
#include <vector>

#include "core/agents/git_read/pool.h"
#include "core/agents/git_read/within.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::gitread {

struct Branch {
  std::string name;  // without refs/heads/ or refs/remotes/
  std::string hash;
  bool remote = false;
  bool current = false;
};

inline constexpr size_t kBranchMax = 5000;

base::Result<std::vector<Branch>> Branches(Pool& pool, const base::Context& ctx, const std::string& folder,
                                           Keep keep = {});

}  // namespace fernwick::gitread
