// For tests that bound this process's address space (RLIMIT_AS) so that
// what maps more, a thread's stack or a reach of blocks, cannot be mapped,
// and that look at how its memory is mapped.
// Header-only: test programs include it; nothing in the product does.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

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

// Sets this process's soft limit of address space (the one it had goes to
// *before); false where it could not be set.
inline bool SetAddressSpaceLimit(rlim_t soft, rlim_t* before = nullptr) {
  rlimit bound{};
  if (::getrlimit(RLIMIT_AS, &bound) != 0) return false;
  if (before != nullptr) *before = bound.rlim_cur;
  bound.rlim_cur = soft;
  return ::setrlimit(RLIMIT_AS, &bound) == 0;
}

// Leaves this process room more bytes of address space than it has mapped
// now (the soft limit it had goes to *before); false where the limit could
// not be set.
inline bool BoundAddressSpace(size_t room, rlim_t* before = nullptr) {
  const size_t mapped = MappedBytes();
  return mapped != 0 && SetAddressSpaceLimit(mapped + room, before);
}

// The VmFlags of the mapping of this process that holds address, or "".
inline std::string FlagsOfMappingAt(uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find('-')) {
      inside = address >= from && address < to;
      continue;
    }
    if (inside && line.starts_with("VmFlags:")) return line;
  }
  return "";
}

}  // namespace base
