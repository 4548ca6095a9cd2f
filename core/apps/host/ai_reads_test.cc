#include "core/apps/host/ai_reads.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace fernwick::appshost {
namespace {

pageapps::AIRead Done(std::string host) {
  return {.state = "done", .engine = "Claude Code", .findings = {{"sendsData", std::move(host), 3}}};
}

TEST(AIReads, OneReadPerKeyItsWaitersShareAndACutReadIsForgotten) {
  AIReads reads;
  auto [e, first] = reads.Begin("k");
  ASSERT_TRUE(first);
  auto [same, again] = reads.Begin("k");
  EXPECT_FALSE(again);
  EXPECT_EQ(same, e);
  // A waiter whose context ends first gets nothing; one that waits, the record.
  base::Context gone = base::WithCancel(base::Background());
  gone.Cancel();
  EXPECT_FALSE(AIReads::Wait(e, gone));
  auto waiter = std::async(std::launch::async, [e = e] { return AIReads::Wait(e, base::Background()); });
  reads.Finish(e, Done("a.example.com"));
  EXPECT_EQ(waiter.get(), Done("a.example.com"));
  EXPECT_EQ(AIReads::Wait(e, base::Background()), Done("a.example.com"));
  // Dropped, the key is read again; a stale entry drops nothing.
  reads.Drop("k", std::make_shared<AIReads::Entry>());
  EXPECT_FALSE(reads.Begin("k").second);
  reads.Drop("k", e);
  EXPECT_TRUE(reads.Begin("k").second);
}

TEST(AIReads, TheOldestFinishedReadMakesRoomAndARunningOneStays) {
  AIReads reads;
  reads.Begin("running");
  for (size_t i = 1; i < AIReads::kMaxKept; ++i) {
    auto [e, first] = reads.Begin("k" + std::to_string(i));
    ASSERT_TRUE(first);
    reads.Finish(e, Done("h" + std::to_string(i)));
  }
  EXPECT_TRUE(reads.Begin("new").second);
  EXPECT_FALSE(reads.Begin("running").second);
  EXPECT_FALSE(reads.Begin("k2").second);
  EXPECT_TRUE(reads.Begin("k1").second) << "the oldest finished read went";
}

}  // namespace
}  // namespace fernwick::appshost
