// How the running program keeps large buffers (see KeepLargeBuffers) and
// makes them (ReserveLarge).
#pragma once

#include <cstddef>
#include <string>

namespace base {

// The host takes pages of several MiB per request and makes copies of them
// (the body, the stored bytes, the page projected for tabs). Buffers of 4
// to 64 MiB come from blocks any thread reuses (large_blocks.h), others up
// to 32 MiB (the largest this setting takes) from the heap, and up to 64 MiB
// of freed memory of each stays with the process: the next request reuses
// pages that are already mapped instead of faulting fresh ones in. Set once,
// at the start of the process, before other threads run. The benchmarks of
// the host's routes set it too, so they measure the program as it runs.
void KeepLargeBuffers();

// Makes s hold at least n bytes without growing. A buffer of several MiB
// asks for its memory in huge pages where the system grants them: the
// first fill of memory the heap never used (each thread's heap starts
// empty) then faults in a few pages instead of thousands. Its size and
// contents are left as they were.
void ReserveLarge(std::string& s, size_t n);

}  // namespace base
