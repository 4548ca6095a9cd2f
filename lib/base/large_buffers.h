// How the running program keeps large freed buffers (see KeepLargeBuffers).
#pragma once

namespace base {

// The host takes pages of several MiB per request and makes copies of them
// (the body, the stored bytes, the page projected for tabs). Buffers up to
// 32 MiB (the largest this setting takes) come from the heap, and up to
// 64 MiB of freed heap stays with the process: the next request reuses pages
// that are already mapped instead of faulting fresh ones in. Set once, at
// the start of the process, before other threads run. The benchmarks of the
// host's routes set it too, so they measure the program as it runs.
void KeepLargeBuffers();

}  // namespace base
