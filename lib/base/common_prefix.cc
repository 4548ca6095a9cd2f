#include "lib/base/common_prefix.h"

#include <algorithm>
#include <cstring>

namespace base {

size_t CommonPrefixSize(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  if (a.data() == b.data()) return n;
  constexpr size_t kBlock = 4096;
  size_t at = 0;
  while (at + kBlock <= n && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
  while (at < n && a[at] == b[at]) at++;
  return at;
}

}  // namespace base
