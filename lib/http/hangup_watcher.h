// HangupWatcher: notices that a client closed its side of a connection while
// a handler runs, and ends that request's context. One epoll thread for the
// whole process; never freed.
#pragma once

#include <cstdint>

#include "lib/base/context.h"

namespace http {

// Watches fd for the peer's hang-up and cancels ctx when it comes; returns
// an id for UnwatchHangup (0 when watching failed).
uint64_t WatchHangup(int fd, const base::Context& ctx);
// Stops watching; call before the fd is closed.
void UnwatchHangup(uint64_t id, int fd);

}  // namespace http
