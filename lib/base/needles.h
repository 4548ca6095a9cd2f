// Which of a fixed set of short strings occur in a text, found in one pass.
//
// A NeedleSet is built once from up to 64 needles, each matched exactly or
// with ASCII letters in any case; Find walks the text once and reports every
// needle that occurs as one bit (bit i for the i-th needle). The walk takes
// 32 bytes at a time and learns from two table look-ups per byte where the
// first three bytes of some needle may begin; only there is a needle
// compared in full. It is linear in the text (times the longest needle at
// worst) and makes no copy of it. Callers use it to learn at once which rewrites and checks
// can apply to a large text, instead of scanning it once per question.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct Needle {
  std::string_view text;   // not empty
  bool any_case = false;   // ASCII letters match in either case
};

class NeedleSet {
 public:
  // REQUIRES: at most 64 needles, none empty.
  explicit NeedleSet(std::vector<Needle> needles);

  // The bits of the needles that occur in text.
  uint64_t Find(std::string_view text) const;
  // Where the first occurrence of a needle at or after from begins, with the
  // bit of a needle found there in *which (when not null); npos when none.
  size_t FindFirst(std::string_view text, size_t from = 0, uint64_t* which = nullptr) const;
  // The bits of every needle (Find's answer when all occur).
  uint64_t all() const { return all_; }

 private:
  struct Pattern {
    std::string text;  // lower-cased when any_case
    bool any_case;
    unsigned char first, last;  // the end bytes compared block-wise (with 0x20 set when any_case)
  };
  // Whether needle k occurs at s (n bytes available).
  bool At(size_t k, const unsigned char* s, size_t n) const;

  // Candidate positions by the first kPrefix bytes of the needles (each
  // with 0x20 set), in 8 buckets: bit b of lo_[j][x & 15] & hi_[j][x >> 4]
  // says byte x may be byte j of a needle of bucket b.
  static constexpr size_t kPrefix = 3;
  // Walks whole blocks of s, setting *done to where the walk stopped; with
  // first, it stops at the first needle found, *done its place.
  uint64_t FindBlocks(const unsigned char* s, size_t n, size_t* done, bool first) const;
  // Needle k's bit when it begins at s[i] (n bytes in all), compared by
  // its first byte before in full; 0 otherwise.
  uint64_t ByteAt(size_t k, const unsigned char* s, size_t i, size_t n) const;

  std::vector<Pattern> needles_;
  size_t longest_ = 0;
  alignas(16) unsigned char lo_[kPrefix][16] = {};
  alignas(16) unsigned char hi_[kPrefix][16] = {};
  uint64_t bucket_needles_[8] = {};
  uint64_t all_ = 0;
};

}  // namespace base
