// The worker roles of the core program: --app-worker and --page-worker.
//
// A worker reads one operation per line on standard input and writes one
// result per line on standard output, as a child of whoever started it. It
// ends with 0 when its input ends at a line boundary or SIGTERM, SIGINT or
// SIGHUP arrives, and with 1 when reading fails (a line over 24 MiB, input
// ending inside a line); either way its runs are first ended with "quit".
#pragma once

#include "core/apps/worker/files.h"

namespace fernwick::appworker {

enum class Role { kApp, kPage };

// The longest line read, its line end included.
inline constexpr size_t kMaxLineBytes = size_t{24} << 20;
// How many of the last distinct ids are remembered against repeats.
inline constexpr size_t kRememberedIDs = 4096;

// Runs the role on the process's standard streams; gives the exit status.
// In the page role the services are not used ("unavailable").
int Main(Role role, const FileServices& services);

}  // namespace fernwick::appworker
