// The small clean environment that coding agents and page commands run in.
//
// It carries nothing of this program's own environment: HOME, USER,
// LOGNAME, PATH, TMPDIR (the home folder itself), LANG, the XDG folders
// below home, and git settings that keep system and global configuration,
// hooks, prompts, pagers and lazy fetches out. Extra entries NAME=value
// replace or extend it, except names that change how a program loads code
// or how git finds its repository and configuration, which are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::runner {

// The 24 entries for home and path, then the extras applied in order.
std::vector<std::string> CleanEnv(std::string_view home, std::string_view path,
                                  const std::vector<std::string>& extra);

// Whether an extra entry's name is dropped (compared in upper case).
bool BlockedEnvName(std::string_view name);

}  // namespace fernwick::runner
