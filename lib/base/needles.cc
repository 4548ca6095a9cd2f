#include "lib/base/needles.h"

#include <immintrin.h>

#include <cstring>

namespace base {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr size_t kBlock = 32;

}  // namespace

NeedleSet::NeedleSet(std::vector<Needle> needles) {
  for (size_t i = 0; i < needles.size() && i < 64; ++i) {
    const Needle& n = needles[i];
    if (n.text.empty()) continue;
    Pattern p{std::string(n.text), n.any_case, 0, 0};
    if (p.any_case) {
      for (char& c : p.text) c = LowerAscii(c);
    }
    const unsigned char set = p.any_case ? 0x20 : 0;
    p.first = static_cast<unsigned char>(p.text.front()) | set;
    p.last = static_cast<unsigned char>(p.text.back()) | set;
    all_ |= uint64_t{1} << i;
    if (p.text.size() > longest_) longest_ = p.text.size();
    // Needles with the same first byte share a bucket.
    size_t bucket = 8;
    for (size_t b = 0; b < 8 && bucket == 8; ++b) {
      for (uint64_t m = bucket_needles_[b]; m != 0; m &= m - 1) {
        if (needles_[static_cast<size_t>(__builtin_ctzll(m))].first == p.first) bucket = b;
      }
    }
    if (bucket == 8) bucket = static_cast<size_t>(p.first) % 8;
    bucket_needles_[bucket] |= uint64_t{1} << i;
    const unsigned char bit = static_cast<unsigned char>(1u << bucket);
    for (size_t j = 0; j < kPrefix; ++j) {
      if (j >= p.text.size()) {  // shorter needles take any byte here
        for (size_t x = 0; x < 16; ++x) lo_[j][x] |= bit, hi_[j][x] |= bit;
        continue;
      }
      const unsigned char c = static_cast<unsigned char>(p.text[j]) | 0x20;
      lo_[j][c & 15] |= bit;
      hi_[j][c >> 4] |= bit;
    }
    needles_.resize(i + 1);
    needles_[i] = std::move(p);
  }
}

bool NeedleSet::At(size_t k, const unsigned char* s, size_t n) const {
  const Pattern& p = needles_[k];
  const size_t len = p.text.size();
  if (len > n) return false;
  if (!p.any_case) return std::memcmp(s, p.text.data(), len) == 0;
  for (size_t j = 0; j < len; ++j) {
    if (LowerAscii(static_cast<char>(s[j])) != p.text[j]) return false;
  }
  return true;
}

__attribute__((target("avx2"))) uint64_t NeedleSet::FindBlocks(const unsigned char* s, size_t n, size_t* done,
                                                                bool first) const {
  uint64_t found = 0;
  const __m256i fold = _mm256_set1_epi8(0x20);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  __m256i lo[kPrefix], hi[kPrefix];
  for (size_t j = 0; j < kPrefix; ++j) {
    lo[j] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lo_[j])));
    hi[j] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(hi_[j])));
  }
  size_t i = 0;
  for (; i + kBlock + kPrefix <= n && found != all_; i += kBlock) {
    __m256i m = _mm256_set1_epi8(-1);
    for (size_t j = 0; j < kPrefix; ++j) {
      const __m256i x =
          _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + j)), fold);
      const __m256i l = _mm256_shuffle_epi8(lo[j], _mm256_and_si256(x, nibble));
      const __m256i h = _mm256_shuffle_epi8(hi[j], _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
      m = _mm256_and_si256(m, _mm256_and_si256(l, h));
    }
    uint32_t candidates = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(m, _mm256_setzero_si256())));
    if (candidates == 0) continue;
    alignas(32) unsigned char buckets[kBlock];
    _mm256_store_si256(reinterpret_cast<__m256i*>(buckets), m);
    for (; candidates != 0; candidates &= candidates - 1) {
      const size_t p = static_cast<size_t>(__builtin_ctz(candidates));
      for (unsigned b = buckets[p]; b != 0; b &= b - 1) {
        for (uint64_t open = bucket_needles_[__builtin_ctz(b)] & ~found; open != 0; open &= open - 1) {
          const size_t k = static_cast<size_t>(__builtin_ctzll(open));
          if (!At(k, s + i + p, n - i - p)) continue;
          found |= uint64_t{1} << k;
          if (first) {
            *done = i + p;
            return found;
          }
        }
      }
    }
  }
  *done = i;
  return found;
}

uint64_t NeedleSet::ByteAt(size_t k, const unsigned char* s, size_t i, size_t n) const {
  const Pattern& p = needles_[k];
  const unsigned char b = p.any_case ? (s[i] | 0x20) : s[i];
  return b == p.first && At(k, s + i, n - i) ? uint64_t{1} << k : 0;
}

namespace {
bool HasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
}  // namespace

uint64_t NeedleSet::Find(std::string_view text) const {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  uint64_t found = 0;
  size_t i = 0;
  if (HasAvx2() && all_ != 0) found = FindBlocks(s, n, &i, false);
  // The rest one byte at a time.
  for (; i < n && found != all_; ++i) {
    for (uint64_t open = all_ & ~found; open != 0; open &= open - 1) {
      found |= ByteAt(static_cast<size_t>(__builtin_ctzll(open)), s, i, n);
    }
  }
  return found;
}

size_t NeedleSet::FindFirst(std::string_view text, size_t from, uint64_t* which) const {
  if (from >= text.size() || all_ == 0) return std::string_view::npos;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + from;
  const size_t n = text.size() - from;
  size_t i = 0;
  uint64_t found = HasAvx2() ? FindBlocks(s, n, &i, true) : 0;
  // Past the blocks, one byte at a time.
  for (; found == 0 && i < n; ++i) {
    for (uint64_t open = all_; open != 0 && found == 0; open &= open - 1) {
      found = ByteAt(static_cast<size_t>(__builtin_ctzll(open)), s, i, n);
    }
    if (found != 0) break;
  }
  if (found == 0) return std::string_view::npos;
  if (which != nullptr) *which = found;
  return from + i;
}

}  // namespace base
