// The size of this process's table of open file descriptors. The kernel
// grows the table when a descriptor beyond it is opened, and when threads
// share the table it first waits until every CPU has passed a quiescent
// point (synchronize_rcu): on a busy machine that holds the thread opening
// the 65th descriptor for tens of milliseconds. A program that will open
// more than that (the core's loops, the app's Qt) grows the table once at
// its start, while it has a single thread and the kernel does not wait.
#pragma once

namespace base {

// Grows the table to hold at least count descriptors (at most the soft limit
// on open files) and leaves no descriptor open. Called first thing by main,
// before any thread starts; does nothing when the table is already as large.
void GrowDescriptorTable(int count);

}  // namespace base
