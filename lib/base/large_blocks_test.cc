#include "lib/base/large_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/address_space_testing.h"
#include "lib/base/file_util.h"
#include "lib/base/large_buffers.h"

namespace base {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

bool AllAre(const void* p, size_t n, char c) {
  const char* bytes = static_cast<const char*>(p);
  return std::all_of(bytes, bytes + n, [c](char b) { return b == c; });
}

TEST(LargeBlocks, AFreedBlockIsTakenAgainByAnyThreadWithWhatItHeld) {
  LargeBlocks blocks(64 * kMiB, 64 * kMiB);
  void* first = nullptr;
  std::thread([&] {
    first = blocks.Take(5 * kMiB);
    ASSERT_NE(first, nullptr);
    std::memset(first, 'x', 5 * kMiB);
  }).join();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % LargeBlocks::kUnit, 0u);
  std::thread([&] { blocks.Give(first); }).join();
  EXPECT_EQ(blocks.Kept(), 6 * kMiB);
  // A buffer of the same units gets it back; one of other units does not.
  void* again = blocks.Take(5 * kMiB + kMiB / 2);
  EXPECT_EQ(again, first);
  EXPECT_TRUE(AllAre(again, 5 * kMiB, 'x'));
  EXPECT_EQ(blocks.Kept(), 0u);
  void* other = blocks.Take(7 * kMiB);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_TRUE(AllAre(other, 7 * kMiB, 0));
  blocks.Give(again);
  blocks.Give(other);
}

TEST(LargeBlocks, ABufferWithoutAKeptBlockOfItsSizeTakesPartOfALargerOne) {
  LargeBlocks blocks(64 * kMiB, 64 * kMiB);
  char* large = static_cast<char*>(blocks.Take(11 * kMiB));  // six units
  ASSERT_NE(large, nullptr);
  std::memset(large, 'l', 12 * kMiB);
  blocks.Give(large);
  // Two buffers of three units: its head, then its rest, with what they
  // held; nothing stays kept.
  char* head = static_cast<char*>(blocks.Take(5 * kMiB));
  EXPECT_EQ(head, large);
  EXPECT_EQ(blocks.Kept(), 6 * kMiB);
  char* rest = static_cast<char*>(blocks.Take(5 * kMiB));
  EXPECT_EQ(rest, large + 6 * kMiB);
  EXPECT_TRUE(AllAre(head, 6 * kMiB, 'l'));
  EXPECT_TRUE(AllAre(rest, 6 * kMiB, 'l'));
  EXPECT_EQ(blocks.Kept(), 0u);
  // Each is a block of its own now: given back and taken again whole, and
  // a buffer of the first size again finds none kept that fits.
  blocks.Give(head);
  blocks.Give(rest);
  EXPECT_EQ(blocks.Kept(), 12 * kMiB);
  char* again = static_cast<char*>(blocks.Take(11 * kMiB));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again >= large + 12 * kMiB || again + 12 * kMiB <= large);
  EXPECT_TRUE(AllAre(again, 12 * kMiB, 0));
  const void* parts[] = {blocks.Take(5 * kMiB), blocks.Take(5 * kMiB)};
  EXPECT_TRUE((parts[0] == head && parts[1] == rest) || (parts[0] == rest && parts[1] == head));
  // Of a block of six units and one of three kept, a buffer of two takes
  // the head of the three.
  blocks.Give(again);
  blocks.Give(head);
  void* two = blocks.Take(LargeBlocks::kFrom);
  EXPECT_EQ(two, head);
  EXPECT_EQ(blocks.Kept(), 14 * kMiB);
  blocks.Give(two);
  blocks.Give(rest);
}

// A block's memory is faulted in as small pages first; given back, the
// block asks for huge pages for what it faults in again, kept or not.
TEST(LargeBlocks, ABlockAsksForHugePagesOnceGivenBack) {
  if (!IsDir("/sys/kernel/mm/transparent_hugepage")) GTEST_SKIP() << "this system has no transparent huge pages";
  for (const size_t keep : {size_t{0}, 64 * kMiB}) {
    SCOPED_TRACE(keep);
    LargeBlocks blocks(64 * kMiB, keep);
    char* block = static_cast<char*>(blocks.Take(5 * kMiB));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'b', 5 * kMiB);
    const auto at = reinterpret_cast<uintptr_t>(block);
    EXPECT_EQ(FlagsOfMappingAt(at).find(" hg"), std::string::npos) << FlagsOfMappingAt(at);
    blocks.Give(block);
    EXPECT_NE(FlagsOfMappingAt(at).find(" hg"), std::string::npos) << FlagsOfMappingAt(at);
    EXPECT_EQ(blocks.Take(5 * kMiB), block);
    EXPECT_NE(FlagsOfMappingAt(at).find(" hg"), std::string::npos) << FlagsOfMappingAt(at);
    blocks.Give(block);
  }
}

TEST(LargeBlocks, RefusesSizesOutsideItsRangeAndAReachUsedUp) {
  LargeBlocks blocks(6 * kMiB, 64 * kMiB);
  EXPECT_EQ(blocks.Take(LargeBlocks::kFrom - 1), nullptr);
  EXPECT_EQ(blocks.Take(LargeBlocks::kLargest + 1), nullptr);
  void* only = blocks.Take(5 * kMiB);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(blocks.Take(LargeBlocks::kFrom), nullptr);  // (the reach is used up)
  EXPECT_TRUE(blocks.Holds(only));
  EXPECT_TRUE(blocks.Holds(static_cast<char*>(only) + 6 * kMiB - 1));
  EXPECT_FALSE(blocks.Holds(static_cast<char*>(only) + 6 * kMiB));
  EXPECT_FALSE(blocks.Holds(&blocks));
  blocks.Give(only);
  EXPECT_EQ(blocks.Take(5 * kMiB), only);
  blocks.Give(only);
}

TEST(LargeBlocks, FreedMemoryBeyondTheBoundGoesBackToTheSystem) {
  LargeBlocks blocks(24 * kMiB, 6 * kMiB);
  void* a = blocks.Take(5 * kMiB);
  void* b = blocks.Take(5 * kMiB);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::memset(a, 'a', 5 * kMiB);
  std::memset(b, 'b', 5 * kMiB);
  blocks.Give(a);
  blocks.Give(b);
  EXPECT_EQ(blocks.Kept(), 6 * kMiB);
  // The kept one comes first, as it was; the other is zeroed memory again.
  void* kept = blocks.Take(5 * kMiB);
  void* released = blocks.Take(5 * kMiB);
  EXPECT_EQ(kept, a);
  EXPECT_TRUE(AllAre(kept, 5 * kMiB, 'a'));
  EXPECT_EQ(released, b);
  EXPECT_TRUE(AllAre(released, 5 * kMiB, 0));
  EXPECT_EQ(blocks.Kept(), 0u);
  blocks.Give(kept);
  blocks.Give(released);
}

TEST(LargeBlocks, WithoutAddressSpaceForThemBuffersStillComeFromTheHeap) {
  EXPECT_EXIT(
      {
        // (A bound on this process's address space that leaves no room for
        // the program's reach.)
        if (!BoundAddressSpace(512 * kMiB)) std::_Exit(3);
        LargeBlocks unmapped(size_t{4} << 30, 64 * kMiB);
        if (unmapped.Take(5 * kMiB) != nullptr) std::_Exit(4);
        KeepLargeBuffers();
        std::string page(5 * kMiB, 'p');
        std::_Exit(!IsLargeBlock(page.data()) && page[5 * kMiB - 1] == 'p' ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LargeBlocks, ThreadsTakingAndGivingNeverShareABlock) {
  // One size, and sizes that differ by thread and round, so that kept
  // blocks are cut in parts while others are taken and given.
  const struct {
    const char* name;
    std::vector<size_t> mib;  // the sizes taken, in turn
  } cases[] = {{"one size", {7}}, {"mixed sizes", {4, 7, 11, 5, 9}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LargeBlocks blocks(40 * kMiB, 12 * kMiB);  // (room for five of 8 MiB, one kept)
    std::vector<std::thread> threads;
    std::vector<int> overlaps(8, 0);
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 200; ++round) {
          const size_t size = c.mib[(t + round) % c.mib.size()] * kMiB;
          void* p = blocks.Take(size);
          if (p == nullptr) continue;
          char* bytes = static_cast<char*>(p);
          const char mark = static_cast<char>('A' + t);
          // (Its first and last byte of each MiB: enough to see another's writes.)
          for (size_t at = 0; at < size; at += kMiB) bytes[at] = bytes[at + kMiB - 1] = mark;
          std::this_thread::yield();
          for (size_t at = 0; at < size; at += kMiB)
            if (bytes[at] != mark || bytes[at + kMiB - 1] != mark) ++overlaps[t];
          blocks.Give(p);
        }
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(overlaps[t], 0) << t;
    EXPECT_LE(blocks.Kept(), 12 * kMiB);
  }
}

TEST(LargeBlocks, TheProgramsBuffersOfSeveralMiBComeFromItsBlocksOnceKept) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime brings its own operator new";
#endif
  KeepLargeBuffers();
  std::string small(kMiB, 's');
  EXPECT_FALSE(IsLargeBlock(small.data()));
  std::vector<char> huge(LargeBlocks::kLargest + kMiB, 'h');
  EXPECT_FALSE(IsLargeBlock(huge.data()));
  // A page-sized buffer one thread freed is the next one another takes.
  const void* freed = nullptr;
  std::thread([&] {
    std::string page(5 * kMiB, 'p');
    EXPECT_TRUE(IsLargeBlock(page.data()));
    freed = page.data();
  }).join();
  std::string next;
  next.reserve(5 * kMiB);
  EXPECT_EQ(static_cast<const void*>(next.data()), freed);
  // Array and sized forms come back too.
  auto* array = new char[6 * kMiB];
  EXPECT_TRUE(IsLargeBlock(array));
  const auto array_at = reinterpret_cast<uintptr_t>(array);
  delete[] array;
  auto array_again = std::make_unique<char[]>(6 * kMiB);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(array_again.get()), array_at);
}

}  // namespace
}  // namespace base
