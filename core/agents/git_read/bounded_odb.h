// The object database handed to libgit2: the loose objects and the packs of
// one "objects" folder and nothing else (no alternates), each object's size
// read from its header before the object itself, so no object above
// kObjectLimit is ever inflated, whatever its kind. Writing is not offered.
#pragma once

#include <git2.h>

#include <string>

#include "core/agents/git_read/git_glue.h"
#include "lib/base/error.h"

namespace fernwick::gitread {

// A read-only, size-capped database over objects_dir. A read of an object
// above the limit fails with GIT_EBUFS and the text of ErrTooLarge, which
// GitError turns back into ErrTooLarge.
base::Result<GitPtr<git_odb>> OpenBoundedOdb(const std::string& objects_dir);

}  // namespace fernwick::gitread
