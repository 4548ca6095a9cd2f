// The worker's line protocol, against the built program: answers to bad and
// repeated operations, the id bounds, the line limit and how the worker ends.
#include <gtest/gtest.h>

#include "tests/worker_child/worker_child.h"

namespace fernwick::testing {
namespace {

TEST(WorkerProtocol, UnknownOperationIsInvalidAndCleanEndIsZero) {
  WorkerChild w("--app-worker");
  EXPECT_EQ(w.Ask(R"({"id":"a1","op":"nope"})"), R"({"id":"a1","done":true,"code":"invalid"})");
  EXPECT_EQ(w.Ask(R"({"id":"a2","op":"fs"})"), R"({"id":"a2","done":true,"code":"invalid"})");
  EXPECT_EQ(w.Ask(R"({"id":"a3","op":"kill","kill":{}})"), R"({"id":"a3","done":true,"code":"invalid"})");
  // A kill of no such run, and a stop-all with nothing running.
  EXPECT_EQ(w.Ask(R"({"id":"a4","op":"kill","kill":{"run":"zz"}})"), R"({"id":"a4","done":true})");
  EXPECT_EQ(w.Ask(R"({"id":"a5","op":"stop-all"})"), R"({"id":"a5","done":true})");
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerProtocol, IdsOutsideTheirBoundsAndUndecodableLinesGetNoAnswer) {
  WorkerChild w("--page-worker");
  std::string id64(64, 'x'), id65(65, 'y');
  w.Send(R"({"id":")" + id65 + R"(","op":"nope"})");
  w.Send(R"({"id":"","op":"nope"})");
  w.Send(R"(not json)");
  w.Send(R"({"id":7,"op":"nope"})");
  w.Send(R"({"id":")" + id64 + R"(","op":"nope"})");
  EXPECT_EQ(w.Line(), R"({"id":")" + id64 + R"(","done":true,"code":"invalid"})");
  std::vector<std::string> rest;
  EXPECT_EQ(w.Finish(&rest), 0);
  EXPECT_TRUE(rest.empty()) << rest[0];
}

TEST(WorkerProtocol, RepeatedIdIsRefusedUntilForgotten) {
  WorkerChild w("--app-worker");
  std::string stat = R"({"id":"r","op":"fs","fs":{"call":"stat","path":"/","full":true,"deny":"/nonexistent-deny"}})";
  EXPECT_EQ(w.Ask(stat), R"({"id":"r","done":true,"code":"permission_denied"})");
  // The first one failed; the repeat is still not performed again.
  EXPECT_EQ(w.Ask(R"({"id":"r","op":"stop-all"})"), R"({"id":"r","done":true,"code":"invalid"})");
  // 4,096 more distinct ids push it out of memory.
  std::string many;
  for (int i = 0; i < 4096; ++i) many += R"({"id":"n)" + std::to_string(i) + R"(","op":"nope"})" "\n";
  w.Write(many);
  for (int i = 0; i < 4096; ++i) ASSERT_TRUE(w.Line().has_value());
  EXPECT_EQ(w.Ask(R"({"id":"r","op":"stop-all"})"), R"({"id":"r","done":true})");
  EXPECT_EQ(w.Finish(), 0);
}

// A line padded to exactly n bytes before its line end.
std::string PaddedLine(const std::string& id, size_t n) {
  std::string head = R"({"id":")" + id + R"(","op":"nope","pad":")";
  std::string tail = "\"}";
  return head + std::string(n - head.size() - tail.size(), 'p') + tail;
}

TEST(WorkerProtocol, LineLimitAndEndsInsideALine) {
  const size_t kLongest = 25165823;  // plus its line end: 24 MiB
  {
    WorkerChild w("--app-worker");
    w.Send(PaddedLine("big", kLongest));
    EXPECT_EQ(w.Line(), R"({"id":"big","done":true,"code":"invalid"})");
    EXPECT_EQ(w.Finish(), 0);
  }
  {
    WorkerChild w("--app-worker");
    w.Send(PaddedLine("big", kLongest + 1));
    std::vector<std::string> rest;
    EXPECT_EQ(w.Finish(&rest), 1);
    EXPECT_TRUE(rest.empty());
  }
  {
    WorkerChild w("--page-worker");
    w.Write(R"({"id":"half","op":"nope"})");
    std::vector<std::string> rest;
    EXPECT_EQ(w.Finish(&rest), 1);
    EXPECT_TRUE(rest.empty());
  }
}

}  // namespace
}  // namespace fernwick::testing
