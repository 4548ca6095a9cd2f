#include "lib/base/large_blocks.h"

#include <sys/mman.h>

#include <atomic>

namespace base {
namespace {

// The program's: address space is cheap (memory is committed to a block as
// it is cut), and the bound on what stays mapped is the heap's own
// (large_buffers.cc).
constexpr size_t kProgramReach = size_t{4} << 30;
constexpr size_t kProgramKeep = size_t{64} << 20;

std::atomic<LargeBlocks*> program_blocks{nullptr};

}  // namespace

LargeBlocks::LargeBlocks(size_t reach, size_t keep) : keep_(keep) {
  reach -= reach % kUnit;
  if (reach == 0) return;
  // Mapped with a unit to spare, then trimmed to start at a unit's boundary;
  // closed to access until a block is cut from it, so that memory is
  // committed only to the blocks cut.
  void* mapped = ::mmap(nullptr, reach + kUnit, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return;
  const auto at = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t begin = (at + kUnit - 1) & ~(uintptr_t{kUnit} - 1);
  if (begin > at) ::munmap(mapped, begin - at);
  ::munmap(reinterpret_cast<void*>(begin + reach), at + kUnit - begin);
  base_ = reinterpret_cast<char*>(begin);
  reach_ = reach;
  units_ = reach / kUnit;
  // (Advice only: with the reach in a core dump, the blocks are as good.)
  (void)::madvise(base_, reach_, MADV_DONTDUMP);
  length_ = std::make_unique<uint8_t[]>(units_);
  advised_ = std::make_unique<bool[]>(units_);
  for (size_t units = 1; units <= kLargest / kUnit; ++units) {
    warm_[units].reserve(units_ / units);
    cold_[units].reserve(units_ / units);
  }
}

LargeBlocks::~LargeBlocks() {
  if (base_ != nullptr) ::munmap(base_, reach_);
}

void* LargeBlocks::Take(size_t n) {
  if (n < kFrom || n > kLargest || base_ == nullptr) return nullptr;
  const size_t units = (n + kUnit - 1) / kUnit;
  std::lock_guard<std::mutex> l(mu_);
  size_t first;
  // The smallest kept block that fits: its memory is there already, where
  // fresh memory would be faulted in.
  size_t fit = units;
  while (fit <= kLargest / kUnit && warm_[fit].empty()) ++fit;
  if (fit <= kLargest / kUnit) {
    first = warm_[fit].back();
    warm_[fit].pop_back();
    kept_ -= units * kUnit;
    if (fit > units) {
      // Its head is taken; its rest stays kept, a block of its own.
      const size_t rest = first + units;
      length_[first] = static_cast<uint8_t>(units);
      length_[rest] = static_cast<uint8_t>(fit - units);
      warm_[fit - units].push_back(static_cast<uint32_t>(rest));
    }
  } else if (!cold_[units].empty()) {
    first = cold_[units].back();
    cold_[units].pop_back();
  } else if (units_ - next_ >= units &&
             ::mprotect(base_ + next_ * kUnit, units * kUnit, PROT_READ | PROT_WRITE) == 0) {
    first = next_;
    next_ += units;
    length_[first] = static_cast<uint8_t>(units);
  } else {
    return nullptr;
  }
  return base_ + first * kUnit;
}

void LargeBlocks::Give(void* p) {
  const size_t first = static_cast<size_t>(static_cast<char*>(p) - base_) / kUnit;
  const size_t units = length_[first];
  if (units == 0) return;  // (not a block's start: nothing to take back)
  const size_t bytes = units * kUnit;
  // (Advice only: where the system grants no huge pages, the block is as
  // good. Only its giver reaches this block's entry now.)
  if (!advised_[first]) {
    (void)::madvise(p, bytes, MADV_HUGEPAGE);
    advised_[first] = true;
  }
  {
    std::lock_guard<std::mutex> l(mu_);
    if (kept_ + bytes <= keep_) {
      kept_ += bytes;
      warm_[units].push_back(static_cast<uint32_t>(first));
      return;
    }
  }
  // Beyond the bound its memory goes back (the block is nobody's meanwhile).
  (void)::madvise(p, bytes, MADV_DONTNEED);
  std::lock_guard<std::mutex> l(mu_);
  cold_[units].push_back(static_cast<uint32_t>(first));
}

size_t LargeBlocks::Kept() const {
  std::lock_guard<std::mutex> l(mu_);
  return kept_;
}

void KeepLargeBlocks() {
  // Never destroyed: a buffer may be freed after the program's statics go.
  static LargeBlocks* const blocks = new LargeBlocks(kProgramReach, kProgramKeep);
  program_blocks.store(blocks, std::memory_order_release);
  // (The reach's size last: whoever sees it sees the rest.)
  large_blocks_detail::program_begin.store(reinterpret_cast<uintptr_t>(blocks->begin()), std::memory_order_relaxed);
  large_blocks_detail::program_reach.store(blocks->reach(), std::memory_order_release);
}

void* TakeLargeBlock(size_t n) {
  LargeBlocks* blocks = program_blocks.load(std::memory_order_acquire);
  return blocks != nullptr ? blocks->Take(n) : nullptr;
}

void GiveLargeBlock(void* p) { program_blocks.load(std::memory_order_acquire)->Give(p); }

}  // namespace base
