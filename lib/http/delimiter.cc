#include "lib/http/delimiter.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace http {
namespace {

constexpr size_t kDelimiterBlock = 32;

// Searches the blocks of s (n bytes) for needle (at least two bytes); sets
// *done to where the blocks ended when there is none.
__attribute__((target("avx2"))) size_t FindDelimiterBlocks(const char* s, size_t n, std::string_view needle,
                                                            size_t* done) {
  const size_t m = needle.size();
  const __m256i first = _mm256_set1_epi8(needle.front());
  const __m256i last = _mm256_set1_epi8(needle.back());
  size_t i = 0;
  for (; i + m - 1 + kDelimiterBlock <= n; i += kDelimiterBlock) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + m - 1));
    uint32_t hits = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    for (; hits != 0; hits &= hits - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(hits));
      if (std::memcmp(s + at + 1, needle.data() + 1, m - 2) == 0) return at;
    }
  }
  *done = i;
  return std::string_view::npos;
}

}  // namespace

size_t FindDelimiter(std::string_view text, std::string_view needle, size_t from) {
  if (from > text.size()) return std::string_view::npos;
  static const bool kAvx2 = __builtin_cpu_supports("avx2");
  if (!kAvx2 || needle.size() < 2) return text.find(needle, from);
  size_t done = 0;
  const size_t at = FindDelimiterBlocks(text.data() + from, text.size() - from, needle, &done);
  if (at != std::string_view::npos) return from + at;
  return text.find(needle, from + done);
}

}  // namespace http
