#include "core/data/commit_record/ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace fernwick::commitrecord {
namespace {

constexpr int64_t kStartLimit = int64_t{1} << 40;

TEST(RandomIDsTest, EachNameCountsUpFromItsOwnStart) {
  RandomIDs ids;
  int64_t n1 = ids.Next("nonce");
  int64_t c1 = ids.Next("commits");
  EXPECT_GE(n1, 1);
  EXPECT_LE(n1, kStartLimit);
  EXPECT_GE(c1, 1);
  EXPECT_LE(c1, kStartLimit);
  EXPECT_EQ(ids.Next("nonce"), n1 + 1);
  EXPECT_EQ(ids.Next("nonce"), n1 + 2);
  EXPECT_EQ(ids.Next("commits"), c1 + 1);
}

TEST(RandomIDsTest, StartsDifferBetweenSources) {
  // Two starts drawn from 2^40 values meet by chance about once in 10^12;
  // three pairs all meeting means the start is not drawn at random.
  int same = 0;
  for (int i = 0; i < 3; i++) same += RandomIDs().Next("commits") == RandomIDs().Next("commits");
  EXPECT_LT(same, 3);
}

TEST(RandomIDsTest, ConcurrentCallersGetDistinctNumbers) {
  RandomIDs ids;
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<int64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; i++) got[t].push_back(ids.Next("commits"));
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int64_t> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  for (size_t i = 1; i < all.size(); i++) EXPECT_EQ(all[i], all[i - 1] + 1);
}

}  // namespace
}  // namespace fernwick::commitrecord
