#include "core/served/commits/beside_workers.h"

namespace fernwick::commits {
namespace {

// What a kept thread does first: makes its memory arena and touches the
// pages a page's first save asks of it (copies of a large page on the heap,
// a read's block on the stack; base::KeepLargeBuffers keeps them once
// freed), so that that save finds them mapped.
constexpr size_t kArenaWarmBytes = size_t{512} << 10;
constexpr size_t kStackWarmBytes = size_t{64} << 10;
constexpr size_t kPageBytes = 4096;

void WarmThread() {
  volatile char* heap = static_cast<char*>(::operator new(kArenaWarmBytes));
  for (size_t at = 0; at < kArenaWarmBytes; at += kPageBytes) heap[at] = 0;
  ::operator delete(const_cast<char*>(heap));
  volatile char stack[kStackWarmBytes];
  for (size_t at = 0; at < kStackWarmBytes; at += kPageBytes) stack[at] = 0;
  (void)stack[0];
}

}  // namespace

size_t StartBesideWorkers() { return base::StartBesideThreads(kBesideWorkers, WarmThread); }

}  // namespace fernwick::commits
