// Closing a window of the bench's X server as a person does, and waiting
// until its program and every process of its group are gone.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "lib/base/process.h"

namespace fernwick::bench {

// Presses Ctrl+W in the window of process pid on display once the window
// has the focus, and again every 2 s while the process runs (a key that
// came before the window took the focus is lost), then waits until no
// process of group pid is left (own: the process, when the caller started
// it and reaps it; else the process is gone once its parent reaped it).
// pump(d) waits d meanwhile. After 30 s the group is killed and *forced
// counted. False when even that left a process after 30 s more.
bool CloseWindow(const std::string& display, pid_t pid, base::Process* own,
                 const std::function<void(std::chrono::milliseconds)>& pump, int* forced);

}  // namespace fernwick::bench
