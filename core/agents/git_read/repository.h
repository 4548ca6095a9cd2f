// Opening one folder's repository for reading: the folder must be an
// absolute path; its layout passes CheckLayout and its git folders
// CheckStorage (nothing in them that is not a file, a folder or a link
// that stays inside, a configuration that includes nothing); its format
// version is 0, 1 or unset, it declares no extension libgit2 does not read
// and names no attributes file; libgit2 then opens exactly that folder as
// a bare repository (no search upwards, no environment, no checkout) over
// the bounded object database of its objects folder.
#pragma once

#include <git2.h>

#include <string>

#include "core/agents/git_read/git_glue.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::gitread {

// The opened repository, for one operation on one thread; ctx's error when
// it ends during the checks.
base::Result<GitPtr<git_repository>> OpenRepository(const base::Context& ctx, const std::string& folder);

}  // namespace fernwick::gitread
