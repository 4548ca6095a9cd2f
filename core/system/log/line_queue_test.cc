#include "core/system/log/line_queue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fernwick::logging {
namespace {

// What the sink was given, piece by piece.
struct Gathered {
  std::mutex mu;
  std::string all;
  int pieces = 0;
  LineQueue::Sink Sink() {
    return [this](std::string_view lines) {
      std::lock_guard lock(mu);
      all.append(lines);
      ++pieces;
    };
  }
  std::string Text() {
    std::lock_guard lock(mu);
    return all;
  }
};

TEST(LineQueue, EveryLineOfEveryThreadArrivesWholeAndInItsOrder) {
  constexpr int kThreads = 8, kPerThread = 2000;
  Gathered got;
  {
    LineQueue queue(got.Sink(), 4096);  // small: pushers wait for room often
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) queue.Push("t" + std::to_string(t) + " " + std::to_string(i) + "\n");
      });
    }
    for (auto& th : threads) th.join();
    queue.Flush();
    // Flush returned: everything is with the sink already.
    std::istringstream in(got.Text());
    std::map<int, int> next;
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
      int t = -1, i = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d", &t, &i), 2) << line;
      EXPECT_EQ(i, next[t]++) << line;
      ++lines;
    }
    EXPECT_EQ(lines, kThreads * kPerThread);
  }
}

TEST(LineQueue, APusherPastTheBoundWaitsForTheWriterAndNothingIsLeftAtTheEnd) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> in_sink{false};
  Gathered got;
  auto queue = std::make_unique<LineQueue>(
      [&](std::string_view lines) {
        in_sink = true;
        released.wait();
        got.Sink()(lines);
      },
      100);
  queue->Push(std::string(60, 'a') + "\n");
  while (!in_sink) std::this_thread::yield();  // the writer holds the first line
  queue->Push(std::string(60, 'b') + "\n");    // waits beside it: 61 of 100
  std::atomic<bool> third_in{false};
  std::thread pusher([&] {
    queue->Push(std::string(60, 'c') + "\n");  // 122 > 100: waits for room
    third_in = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(third_in) << "a push past the bound must wait";
  release.set_value();
  pusher.join();
  queue->Push("last\n");
  queue.reset();  // writes what waits
  EXPECT_EQ(got.Text(), std::string(60, 'a') + "\n" + std::string(60, 'b') + "\n" + std::string(60, 'c') + "\nlast\n");
}

}  // namespace
}  // namespace fernwick::logging
