// Opening one folder's repository for reading: the folder must be an
// absolute path; its layout passes CheckLayout; its format version is 0, 1
// or unset and it declares no extension libgit2 does not read; its HEAD,
// config and packed references are regular files when present; libgit2
// then opens exactly that folder (no search upwards, no environment) over
// the bounded object database of its objects folder.
#pragma once

#include <git2.h>

#include <string>

#include "core/agents/git_read/git_glue.h"
#include "lib/base/error.h"

namespace fernwick::gitread {

// The opened repository, for one operation on one thread.
base::Result<GitPtr<git_repository>> OpenRepository(const std::string& folder);

}  // namespace fernwick::gitread
