// Blocks of several MiB that any thread reuses.
//
// The heap keeps a freed buffer in the arena of the thread that took it, so
// the next page-sized buffer another thread takes is fresh memory: for a
// page of a few MiB, a thousand and more faults of a zeroed 4 KiB page each.
// A LargeBlocks is one reach of address space cut into blocks of whole 2 MiB
// units. A block's memory is first faulted in as small pages; once given
// back, it asks for huge pages (where the system grants them) for what it
// faults in again. On a machine whose host takes free memory back (a
// virtual machine's balloon), the first touch of memory the process never
// used costs about three times as much in huge pages as in small ones,
// while memory that comes back after use is there at once. A freed
// block stays mapped for the next buffer of its size, whichever thread asks,
// up to a bound of kept bytes; beyond it, its memory goes back to the system
// and only its addresses stay, for the next block of its size. A buffer for
// which no kept block fits takes the head of the smallest larger one kept
// (its rest stays kept, a block of its own) before it takes memory that must
// be faulted in.
//
// Once the program calls KeepLargeBlocks (large_buffers.h does), its
// operator new takes buffers of kFrom to kLargest bytes from its blocks
// (large_new.cc).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace base {

class LargeBlocks {
 public:
  static constexpr size_t kUnit = size_t{2} << 20;
  // Smaller buffers, and larger ones, stay the heap's.
  static constexpr size_t kFrom = size_t{4} << 20;
  static constexpr size_t kLargest = size_t{64} << 20;

  // Blocks cut from reach bytes of address space (rounded down to whole
  // units); keep bytes of freed blocks stay mapped.
  LargeBlocks(size_t reach, size_t keep);
  ~LargeBlocks();
  LargeBlocks(const LargeBlocks&) = delete;
  LargeBlocks& operator=(const LargeBlocks&) = delete;

  // A block of at least n bytes that starts at a unit's boundary, or nullptr
  // where n is outside [kFrom, kLargest], the reach is used up or could not
  // be mapped, or the system commits no memory to the block. A block that
  // was never taken, or whose memory went back, holds zeros; a kept one,
  // what its last taker left.
  void* Take(size_t n);
  // Whether p lies in the reach.
  bool Holds(const void* p) const {
    return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(base_) < reach_;
  }
  // The reach: where it starts and its bytes (0 when nothing was mapped).
  const char* begin() const { return base_; }
  size_t reach() const { return reach_; }
  // Takes back a block Take gave. REQUIRES: Holds(p).
  void Give(void* p);
  // The bytes of freed blocks that stay mapped.
  size_t Kept() const;

 private:
  char* base_ = nullptr;
  size_t reach_ = 0;  // (0 when nothing could be mapped)
  size_t units_ = 0;
  const size_t keep_;
  mutable std::mutex mu_;
  size_t next_ = 0;  // the first unit never cut
  size_t kept_ = 0;
  // A block's length in units, at its first unit.
  std::unique_ptr<uint8_t[]> length_;
  // Whether the block at a unit asked for huge pages (by its giver alone).
  std::unique_ptr<bool[]> advised_;
  // The free blocks of each length (their first units), kept mapped or not.
  // (Room for all is made at once: a free never allocates.)
  std::vector<uint32_t> warm_[kLargest / kUnit + 1];
  std::vector<uint32_t> cold_[kLargest / kUnit + 1];
};

// From now on, the program's buffers of kFrom to kLargest bytes come from
// its own LargeBlocks (where its reach could be mapped). Call once, early.
void KeepLargeBlocks();
// A block of the program's for n bytes, or nullptr (not kept, n out of
// range, or none left): what operator new asks first.
void* TakeLargeBlock(size_t n);
// Takes back one of the program's blocks. REQUIRES: IsLargeBlock(p).
void GiveLargeBlock(void* p);

namespace large_blocks_detail {
// The program's reach once kept: where it starts, and its bytes (stored
// last; 0 until then).
inline std::atomic<uintptr_t> program_begin{0};
inline std::atomic<size_t> program_reach{0};
}  // namespace large_blocks_detail

// Whether p is one of the program's blocks. Every operator delete asks, so
// it is two loads and a comparison, in line.
inline bool IsLargeBlock(const void* p) {
  const size_t reach = large_blocks_detail::program_reach.load(std::memory_order_acquire);
  return reinterpret_cast<uintptr_t>(p) - large_blocks_detail::program_begin.load(std::memory_order_relaxed) < reach;
}

}  // namespace base
