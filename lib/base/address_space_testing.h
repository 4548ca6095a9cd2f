// For tests that bound this process's address space (RLIMIT_AS) so that
// what maps more, a thread's stack or a reach of blocks, cannot be mapped.
// Header-only: test programs include it; nothing in the product does.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace base {

// The bytes of address space this process has mapped now; 0 where unknown.
inline size_t MappedBytes() {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(pages) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Leaves this process room more bytes of address space than it has mapped
// now (its soft limit; the one it had goes to *before); false where the
// limit could not be set.
inline bool BoundAddressSpace(size_t room, rlim_t* before = nullptr) {
  const size_t mapped = MappedBytes();
  rlimit bound{};
  if (mapped == 0 || ::getrlimit(RLIMIT_AS, &bound) != 0) return false;
  if (before != nullptr) *before = bound.rlim_cur;
  bound.rlim_cur = mapped + room;
  return ::setrlimit(RLIMIT_AS, &bound) == 0;
}

}  // namespace base
