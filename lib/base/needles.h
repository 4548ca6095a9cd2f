// Which of a fixed set of short strings occur in a text, found in one pass.
//
// A NeedleSet is built once from up to 64 needles, each matched exactly or
// with ASCII letters in any case; Find walks the text once and reports every
// needle that occurs as one bit (bit i for the i-th needle). Each position
// is compared only with the needles that can start with its byte, so the
// walk is linear in the text (times the longest needle at worst) and makes
// no copy of it. Callers use it to learn at once which rewrites and checks
// can apply to a large text, instead of scanning it once per question.
#pragma once

#include <array>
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
  // The bits of every needle (Find's answer when all occur).
  uint64_t all() const { return all_; }

 private:
  struct Pattern {
    std::string text;  // lower-cased when any_case
    bool any_case;
  };
  std::vector<Pattern> needles_;
  // For each byte: the needles that can start with it.
  std::array<uint64_t, 256> starts_{};
  uint64_t all_ = 0;
};

}  // namespace base
