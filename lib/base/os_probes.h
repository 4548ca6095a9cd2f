// Questions put to the kernel that change nothing: whether another open
// file holds a lock on a file, when a process started, whether a Unix
// stream socket accepts a connection. Each answers at once (the socket
// probe within its time-out) and never blocks on a lock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace base {

// Whether some other open file holds a lock (shared or exclusive) on path:
// a lock of our own, tried without waiting, would block. False when the file
// cannot be opened or the lock was granted (it is let go at once).
bool LockHeldElsewhere(const std::string& path);

// When process pid started, in whole seconds since the epoch; none when the
// kernel does not say (no such process, or its records cannot be read).
std::optional<int64_t> ProcessStartSeconds(pid_t pid);

// Whether path is a Unix socket that accepts a stream connection within
// timeout; the connection is closed at once.
bool UnixSocketAnswers(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace base
