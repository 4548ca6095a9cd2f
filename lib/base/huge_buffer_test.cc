#include "lib/base/huge_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace base {
namespace {

TEST(HugeBuffer, AlignedRoundedAndWritable) {
  const struct {
    size_t ask, want;
  } cases[] = {
      {1, HugeBuffer::kAlign},
      {HugeBuffer::kAlign, HugeBuffer::kAlign},
      {HugeBuffer::kAlign + 1, 2 * HugeBuffer::kAlign},
      {(8 << 20) - 4096, 8 << 20},
  };
  for (const auto& c : cases) {
    auto b = HugeBuffer::Allocate(c.ask);
    ASSERT_TRUE(b) << b.error().message();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % HugeBuffer::kAlign, 0u) << c.ask;
    EXPECT_EQ(b->size(), c.want) << c.ask;
    // Zero-filled, and every byte of it usable.
    EXPECT_EQ(b->data()[0], 0);
    EXPECT_EQ(b->data()[b->size() - 1], 0);
    std::memset(b->data(), 0x5a, b->size());
    EXPECT_EQ(b->data()[b->size() - 1], 0x5a);
  }
}

TEST(HugeBuffer, MovesAndRefusesUnusableSizes) {
  auto a = HugeBuffer::Allocate(100);
  ASSERT_TRUE(a);
  char* data = a->data();
  HugeBuffer b = std::move(*a);
  EXPECT_EQ(b.data(), data);
  EXPECT_EQ(a->data(), nullptr);
  auto c = HugeBuffer::Allocate(10);
  ASSERT_TRUE(c);
  b = std::move(*c);  // the first mapping goes
  EXPECT_NE(b.data(), nullptr);
  EXPECT_FALSE(HugeBuffer::Allocate(0));
  EXPECT_FALSE(HugeBuffer::Allocate(SIZE_MAX));
}

}  // namespace
}  // namespace base
