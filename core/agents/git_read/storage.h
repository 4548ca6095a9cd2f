// The checks of a repository's git folders made before libgit2 sees them.
// libgit2 opens whatever the folders and their configuration name and
// cannot be stopped while it waits on an open, so nothing it may open is
// left to it unchecked:
// - every entry under the git folders is a regular file, a folder, or a
//   link that, resolved beneath its git folder with every link on the way
//   followed, is one of those; a pipe, a socket or a device gives "open
//   <path>: permission denied", a link that leads out of the folder (to
//   another repository's objects, refs or HEAD) is refused as a layout;
// - the configuration includes no other file (config_includes.h).
#pragma once

#include <string>

#include "core/agents/git_read/layout.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::gitread {

// Walks the git folders of layout (the common folder, and the per-checkout
// one when it lies elsewhere); ctx's error when it ends first.
base::Status CheckStorage(const base::Context& ctx, const Layout& layout);

}  // namespace fernwick::gitread
