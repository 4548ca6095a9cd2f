// Looking up a reference by its full name through symbolic references to
// the one that names an object, each loose reference file checked first: a
// file there that is no regular file (a pipe, a device) is refused with
// "permission denied" instead of being opened by libgit2, which would wait
// on it.
#pragma once

#include <git2.h>

#include <string>

#include "core/agents/git_read/git_glue.h"
#include "lib/base/error.h"

namespace fernwick::gitread {

// The direct reference name ends at; nullptr when a name on the way does
// not exist (or is no valid name, or the chain is longer than 5); an error
// for a refused file.
base::Result<GitPtr<git_reference>> ResolveReference(git_repository* repo, const std::string& name);

}  // namespace fernwick::gitread
