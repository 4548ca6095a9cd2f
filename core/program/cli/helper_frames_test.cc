// Helper events as bus frames: the stamped request, frames within their
// limits, and the queue between a run and a slow post.
#include "core/program/cli/helper_frames.h"

#include <gtest/gtest.h>

#include <future>

namespace fernwick::client {
namespace {

helper::Event Status(std::string text) {
  helper::Event e;
  e.kind = "status";
  e.text = std::move(text);
  return e;
}

TEST(HelperFrames, StampedRequest) {
  auto s = StampHelperProtocol(R"({"type":"wire/request", "id":"r1","payload":{"b": 1, "a": "<&>"},"helperProtocol":7})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(*s, R"({"helperProtocol":1,"id":"r1","payload":{"b":1,"a":"<&>"},"type":"wire/request"})");
  auto null = StampHelperProtocol("null");
  ASSERT_FALSE(null);
  EXPECT_EQ(null.error().message(), "request envelope must be an object");
  EXPECT_FALSE(StampHelperProtocol("{"));
}

TEST(HelperFrames, Frames) {
  helper::Event progress = Status("half");
  progress.progress = R"({"completed": 1})";
  EXPECT_EQ(*EncodeHelperEventFrame("r", "/f.html", 0, progress),
            R"({"type":"wire/status","id":"r","file":"/f.html","text":"half","payload":{"progress":{"completed":1}}})");
  EXPECT_EQ(*EncodeHelperEventFrame("r", "", 0, Status("")), R"({"type":"wire/status","id":"r"})");
  helper::Event err = helper::HostError("boom", "helper_crashed");
  EXPECT_EQ(*EncodeHelperEventFrame("r", "", 0, err),
            R"({"type":"wire/error","id":"r","text":"boom","payload":{"source":"host","code":"helper_crashed"}})");
  helper::Event result;
  result.kind = "result";
  result.value = "\"" + std::string(8191, 'x') + "\"";
  auto big = EncodeHelperEventFrame("r", "", 8192, result);
  ASSERT_TRUE(big);
  EXPECT_NE(big->find(R"("payload":{"source":"host","code":"helper_result_too_large","details":{"field":"result","limit":8192}})"),
            std::string::npos) << *big;
  result.value = "\"" + std::string(1'048'576, 'x') + "\"";
  auto huge = EncodeHelperEventFrame("r", "", 0, result);
  ASSERT_TRUE(huge);
  EXPECT_NE(huge->find("helper result does not fit in a wire envelope"), std::string::npos);
  EXPECT_NE(huge->find(R"({"field":"envelope","limit":1048576})"), std::string::npos);
  helper::Event empty_result;
  empty_result.kind = "result";
  EXPECT_EQ(EncodeHelperEventFrame("r", "", 0, empty_result).error().message(), "structured result has no value");
}

TEST(HelperFrames, QueueKeepsTheNewestStatusAndTheTerminalLast) {
  std::promise<void> started, release;
  std::shared_future<void> gate = release.get_future().share();
  std::vector<std::string> sent;
  std::mutex mu;
  HelperEventQueue q([&](const helper::Event& e) {
    if (e.text == "first") {
      started.set_value();
      gate.wait();  // a slow post
    }
    std::lock_guard lk(mu);
    sent.push_back(e.kind + ":" + e.text);
  });
  q.Emit(Status("first"));
  started.get_future().wait();
  // While the first post hangs, a newer status replaces the one waiting.
  q.Emit(Status("second"));
  q.Emit(Status("third"));
  std::thread terminal([&] {
    helper::Event done;
    done.kind = "result";
    done.value = "1";
    q.Emit(done);  // returns once sent
  });
  release.set_value();
  terminal.join();
  q.Emit(helper::HostError("late", "x"));  // a second terminal returns at once
  q.Emit(Status("after"));
  std::lock_guard lk(mu);
  EXPECT_EQ(sent, (std::vector<std::string>{"status:first", "status:third", "result:"}));
}

}  // namespace
}  // namespace fernwick::client
