// The layout checks made before a repository is opened: the folder's
// ".git" must be a plain folder (no "commondir"), a linked worktree's
// ".git" file whose storage under "worktrees" names it back, or a
// submodule checkout whose storage under ".git/modules" names it as its
// worktree. Links, borrowed objects (alternates) and every other layout
// are refused with their own Unsupported text, so nothing outside those
// places is ever read.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::gitread {

struct Layout {
  std::string git_dir;     // the per-checkout git folder (HEAD, index)
  std::string common_dir;  // the folder of objects, refs and config
};

// REQUIRES: folder is absolute and exists. ErrNotRepository when it has no
// ".git"; Unsupported for a refused layout; "gitread: " + the file
// system's error otherwise.
base::Result<Layout> CheckLayout(const std::string& folder);

}  // namespace fernwick::gitread
