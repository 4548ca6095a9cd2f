#include "lib/base/large_buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "lib/base/address_space_testing.h"
#include "lib/base/file_util.h"

namespace base {
namespace {

TEST(ReserveLarge, KeepsWhatTheStringHoldsAndMakesRoom) {
  const size_t sizes[] = {0, 100, size_t{5} << 20};
  for (size_t have : sizes) {
    std::string s(have, 'a');
    if (have > 0) s.back() = 'z';
    for (size_t want : {size_t{10}, size_t{1} << 20, size_t{9} << 20}) {
      ReserveLarge(s, want);
      EXPECT_GE(s.capacity(), want) << have << " " << want;
      ASSERT_EQ(s.size(), have) << want;
      if (have > 0) {
        EXPECT_EQ(s.back(), 'z');
      }
      EXPECT_EQ(s.find_first_not_of('a'), have > 0 ? have - 1 : std::string::npos);
    }
  }
}

TEST(ReserveLarge, AsksForHugePagesInsideALargeBuffer) {
  if (!IsDir("/sys/kernel/mm/transparent_hugepage")) GTEST_SKIP() << "this system has no transparent huge pages";
  std::string large;
  ReserveLarge(large, size_t{9} << 20);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(large.data());
  const uintptr_t inside = (begin + (uintptr_t{2} << 20) - 1) & ~((uintptr_t{2} << 20) - 1);
  EXPECT_NE(FlagsOfMappingAt(inside).find(" hg"), std::string::npos) << FlagsOfMappingAt(inside);
}

}  // namespace
}  // namespace base
