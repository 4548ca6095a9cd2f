#include "core/agents/lane/read_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick::agentlane {
namespace {

std::shared_ptr<const KeptRead> KeptOf(size_t bytes, std::string etag = "t") {
  return std::make_shared<const KeptRead>(KeptRead{std::move(etag), std::string(bytes, 'x')});
}

TEST(ReadCache, KeepsByKeyAndStampWithinItsBounds) {
  ReadCache c;
  c.Keep("a", "s1", KeptOf(10, "ta"));
  ASSERT_NE(c.Find("a", "s1"), nullptr);
  EXPECT_EQ(c.Find("a", "s1")->etag, "ta");
  EXPECT_EQ(c.Find("a", "s2"), nullptr);  // another stamp is another document state
  EXPECT_EQ(c.Find("a", ""), nullptr);
  c.Keep("b", "", KeptOf(10));  // no stamp, nothing kept
  EXPECT_EQ(c.Find("b", ""), nullptr);
  c.Keep("a", "s2", KeptOf(10, "ta2"));  // replaces the older state
  EXPECT_EQ(c.Find("a", "s1"), nullptr);
  EXPECT_EQ(c.Find("a", "s2")->etag, "ta2");

  // A body over a quarter of the room is never kept.
  c.Keep("huge", "s", KeptOf(ReadCache::kMaxBytes / 4 + 1));
  EXPECT_EQ(c.Find("huge", "s"), nullptr);

  // Past the count, the least recently used goes: "k0" was used last.
  ReadCache counted;
  for (size_t i = 0; i < ReadCache::kMaxAnswers; i++) counted.Keep("k" + std::to_string(i), "s", KeptOf(1));
  ASSERT_NE(counted.Find("k0", "s"), nullptr);
  counted.Keep("one more", "s", KeptOf(1));
  EXPECT_NE(counted.Find("k0", "s"), nullptr);
  EXPECT_EQ(counted.Find("k1", "s"), nullptr);
  EXPECT_NE(counted.Find("one more", "s"), nullptr);

  // Past the bytes, the oldest go until the rest fit.
  const size_t quarter = ReadCache::kMaxBytes / 4;
  for (int i = 0; i < 5; i++) c.Keep("big" + std::to_string(i), "s", KeptOf(quarter));
  EXPECT_EQ(c.Find("big0", "s"), nullptr);
  for (int i = 1; i < 5; i++) EXPECT_NE(c.Find("big" + std::to_string(i), "s"), nullptr) << i;
}

}  // namespace
}  // namespace fernwick::agentlane
