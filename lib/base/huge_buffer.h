// Large working buffers backed by huge pages where the system gives them.
//
// A HugeBuffer is anonymous memory whose start is aligned to 2 MiB and
// whose length is rounded up to it, with the kernel asked to back it with
// transparent huge pages. A buffer of a few megabytes that data passes
// through (read from a socket, hashed, written to a file with direct I/O)
// then costs a handful of page faults instead of thousands, and pinning
// it for a device's direct I/O takes whole huge pages at once. Without
// huge pages it is ordinary zero-filled memory of the same alignment.
#pragma once

#include <cstddef>

#include "lib/base/error.h"

namespace base {

class HugeBuffer {
 public:
  static constexpr size_t kAlign = size_t{2} << 20;

  // A buffer of at least size bytes (size > 0).
  static Result<HugeBuffer> Allocate(size_t size);
  HugeBuffer(HugeBuffer&& o) noexcept;
  HugeBuffer& operator=(HugeBuffer&& o) noexcept;
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;
  ~HugeBuffer();

  char* data() const { return data_; }
  // The usable length: the size asked for, rounded up to kAlign.
  size_t size() const { return size_; }

 private:
  HugeBuffer(char* data, size_t size) : data_(data), size_(size) {}
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace base
