#include "lib/base/large_buffers.h"

#include <malloc.h>

namespace base {

void KeepLargeBuffers() {
  (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace base
