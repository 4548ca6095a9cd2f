#include "lib/base/huge_buffer.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace base {

Result<HugeBuffer> HugeBuffer::Allocate(size_t size) {
  if (size == 0 || size > SIZE_MAX / 2) return Fail("base: huge buffer of an unusable size", kInvalid);
  const size_t len = (size + kAlign - 1) / kAlign * kAlign;
  // Mapped one alignment longer, then trimmed to an aligned start.
  void* p = ::mmap(nullptr, len + kAlign, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return FailErrno("base: map a huge buffer", errno);
  char* const mapped = static_cast<char*>(p);
  char* const start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mapped) + kAlign - 1) / kAlign * kAlign);
  if (start > mapped) (void)::munmap(mapped, static_cast<size_t>(start - mapped));
  char* const end = mapped + len + kAlign;
  if (end > start + len) (void)::munmap(start + len, static_cast<size_t>(end - (start + len)));
  (void)::madvise(start, len, MADV_HUGEPAGE);  // only advice: refused, the pages are small
  return HugeBuffer(start, len);
}

HugeBuffer::HugeBuffer(HugeBuffer&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}

HugeBuffer& HugeBuffer::operator=(HugeBuffer&& o) noexcept {
  if (this != &o) {
    if (data_ != nullptr) (void)::munmap(data_, size_);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

HugeBuffer::~HugeBuffer() {
  if (data_ != nullptr) (void)::munmap(data_, size_);
}

}  // namespace base
