#include "app/controls/request_queue.h"

#include <gtest/gtest.h>

namespace fernwick::app::controls {
namespace {

using WK = model::WaitingItem::Kind;

model::WaitingItem QueueItem(std::string id, WK kind = WK::programRequest) {
  return model::WaitingItem{.id = std::move(id), .kind = kind, .title = "t", .subjectID = "r-" + id};
}

std::vector<std::string> ItemIds(const std::vector<model::WaitingItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

TEST(RequestQueue, OrderPositionCounterAndNext) {
  model::HostSnapshot none;
  none.waiting = {QueueItem("c1", WK::conflict), QueueItem("m1", WK::folderMissing)};
  EXPECT_TRUE(RequestQueue::items(none).empty());
  EXPECT_FALSE(RequestQueue::next("c1", none));
  EXPECT_EQ(RequestQueue::position("c1", none), (std::pair<int64_t, int64_t>{1, 0}));
  EXPECT_EQ(RequestQueue::counter(1, 0), std::nullopt);

  model::HostSnapshot three;
  three.waiting = {QueueItem("a"), QueueItem("c1", WK::conflict), QueueItem("b"), QueueItem("s1", WK::serviceFailed),
                   QueueItem("c")};
  EXPECT_EQ(ItemIds(RequestQueue::items(three)), (std::vector<std::string>{"a", "b", "c"}));
  auto [pos, total] = RequestQueue::position("b", three);
  EXPECT_EQ(RequestQueue::counter(pos, total), "2 of 3");
  EXPECT_EQ(RequestQueue::position("gone", three), (std::pair<int64_t, int64_t>{1, 3}));
  // A conflict's id is not the queue's: its position is the first.
  EXPECT_EQ(RequestQueue::position("c1", three), (std::pair<int64_t, int64_t>{1, 3}));
  EXPECT_EQ(RequestQueue::next("a", three)->id, "b");
  EXPECT_EQ(RequestQueue::next("b", three)->id, "a");
  EXPECT_EQ(RequestQueue::next("gone", three)->id, "a");

  model::HostSnapshot one;
  one.waiting = {QueueItem("a")};
  EXPECT_FALSE(RequestQueue::next("a", one));
  auto [p1, t1] = RequestQueue::position("a", one);
  EXPECT_EQ(RequestQueue::counter(p1, t1), std::nullopt);
}

TEST(RequestAttention, TheFirstRequestWhoseCountRose) {
  auto req = [](std::string id, std::optional<int64_t> attention) {
    model::ProgramRequest r;
    r.id = std::move(id);
    r.attention = attention;
    return r;
  };
  struct Case {
    const char* what;
    std::vector<model::ProgramRequest> before, now;
    std::optional<std::string> raised;
  };
  const Case cases[] = {
      {"absent to 1", {req("r1", std::nullopt)}, {req("r1", 1)}, "r1"},
      {"2 to 2", {req("r1", 2)}, {req("r1", 2)}, std::nullopt},
      {"3 to 2", {req("r1", 3)}, {req("r1", 2)}, std::nullopt},
      {"new at 0", {}, {req("r1", 0)}, std::nullopt},
      {"new at 1", {}, {req("r1", 1)}, "r1"},
      {"removed", {req("r1", 1)}, {}, std::nullopt},
      {"both rose: the first of now", {req("a", 0), req("b", 0)}, {req("b", 1), req("a", 1)}, "b"},
      {"a twice before: the later wins", {req("r1", 0), req("r1", 5)}, {req("r1", 3)}, std::nullopt},
  };
  for (const Case& c : cases) {
    model::HostSnapshot before, now;
    before.requests = c.before;
    now.requests = c.now;
    auto got = RequestAttention::raised(before, now);
    EXPECT_EQ(got ? std::optional<std::string>(got->id) : std::nullopt, c.raised) << c.what;
  }
}

}  // namespace
}  // namespace fernwick::app::controls
