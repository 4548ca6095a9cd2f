// Threads that do work handed over by others.
#pragma once

namespace base {

// Marks the calling thread as a helper: woken for a task, it waits for an
// idle processor (or the next scheduler tick) instead of taking over the
// processor of the thread that handed the task over, which goes on with
// its own part of the same work. (On Linux: the batch scheduling policy,
// at the thread's nice level.) False where the system refused it; the
// thread then runs as before.
bool RunAsHelper();

}  // namespace base
