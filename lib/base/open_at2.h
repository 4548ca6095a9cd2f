// openat2(2), the open whose way the kernel resolves under rules of its own
// (RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS, ...), called until a signal no
// longer interrupts it: an open that waits (a FIFO, a slow file system)
// ends with EINTR when a signal comes whose handler does not restart calls.
#pragma once

#include <linux/openat2.h>

#include <string>

namespace base {

// The descriptor openat2 gives for path (relative to dirfd, or AT_FDCWD)
// under how, or -1 with errno set as openat2 left it, never EINTR.
int OpenAt2(int dirfd, const std::string& path, const open_how& how);

}  // namespace base
