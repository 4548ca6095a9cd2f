#include "lib/base/large_buffers.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

#include "lib/base/large_blocks.h"

namespace base {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// Smaller buffers hold one whole huge page at most: not worth the call.
constexpr size_t kHugeFrom = size_t{4} << 20;

}  // namespace

void KeepLargeBuffers() {
  (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
  KeepLargeBlocks();
}

void ReserveLarge(std::string& s, size_t n) {
  if (s.capacity() >= n) return;
  s.reserve(n);
  // (A large block asks for huge pages itself, large_blocks.h.)
  if (s.capacity() < kHugeFrom || IsLargeBlock(s.data())) return;
  // Only the whole huge pages inside the buffer: the advice covers memory
  // that is the buffer's alone.
  const auto begin = reinterpret_cast<uintptr_t>(s.data());
  const uintptr_t from = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = (begin + s.capacity()) & ~(kHugePage - 1);
  // (Advice only: where the system refuses it, the buffer is as good.)
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace base
