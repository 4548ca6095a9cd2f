// The program's operator new and delete: the heap's, except for buffers of
// several MiB once the program keeps large blocks (large_blocks.h). The
// library's other forms (arrays, sized, without exceptions) come here.
#include <cstdlib>
#include <new>

#include "lib/base/large_blocks.h"

// (A sanitizer's runtime brings its own.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

void* operator new(std::size_t n) {
  if (n >= base::LargeBlocks::kFrom && n <= base::LargeBlocks::kLargest) {
    if (void* block = base::TakeLargeBlock(n)) return block;
  }
  for (;;) {
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* p) noexcept {
  if (base::IsLargeBlock(p)) {
    base::GiveLargeBlock(p);
  } else {
    std::free(p);
  }
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

#endif
