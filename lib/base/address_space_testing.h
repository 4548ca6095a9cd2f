// For tests that bound this process's address space (RLIMIT_AS) so that
// what maps more, a thread's stack or a reach of blocks, cannot be mapped:
// how much is mapped now. Header-only: test programs include it; nothing in
// the product does.
#pragma once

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

}  // namespace base
