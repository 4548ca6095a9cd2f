#include "app/hostclient/pipe_drain.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace fernwick::app::hostclient {
namespace {

using namespace std::chrono_literals;

// A pipe whose reading end a drain reads, and whose ends are closed here.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int p[2];
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    r = p[0];
    w = p[1];
  }
  ~Pipe() {
    CloseWrite();
    if (r >= 0) ::close(r);
  }
  void CloseWrite() {
    if (w >= 0) ::close(w);
    w = -1;
  }
};

// Wakes counted under a lock, so the test can wait for the end.
struct Wakes {
  std::mutex mu;
  std::condition_variable cv;
  int n = 0;
  std::function<void()> fn() {
    return [this] {
      std::lock_guard lk(mu);
      ++n;
      cv.notify_all();
    };
  }
  bool WaitFor(const HostPipeDrain& d) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 20s, [&] { return d.atEnd(); });
  }
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

TEST(HostPipeDrain, KeepsTheFirstOrTheLastBytesAndReadsToTheEnd) {
  const std::string data = Pattern(200000);
  for (bool keepLast : {false, true}) {
    Pipe p;
    Wakes wakes;
    HostPipeDrain d(p.r, HostPipeDrain::kLimit, keepLast, wakes.fn());
    // Written in uneven pieces, so the trimming meets every case.
    std::thread writer([&] {
      size_t at = 0;
      for (size_t step : {size_t{10}, size_t{70000}, size_t{3}, size_t{65536}}) {
        (void)!::write(p.w, data.data() + at, step);
        at += step;
      }
      (void)!::write(p.w, data.data() + at, data.size() - at);
      p.CloseWrite();
    });
    ASSERT_TRUE(wakes.WaitFor(d));
    writer.join();
    EXPECT_EQ(d.text(), keepLast ? data.substr(data.size() - 65536) : data.substr(0, 65536)) << keepLast;
  }
}

// The copy gets every byte as read, also those the drain no longer holds
// and invalid ones, which the held text repairs.
TEST(HostPipeDrain, CopiesEveryByteWhileHoldingOnlyTheTail) {
  std::string data = Pattern(100000);
  data[5] = '\xff';
  Pipe p;
  Wakes wakes;
  FILE* copy = std::tmpfile();
  ASSERT_NE(copy, nullptr);
  HostPipeDrain d(p.r, 1000, true, wakes.fn(), ::fileno(copy));
  std::thread writer([&] {
    (void)!::write(p.w, data.data(), data.size());
    p.CloseWrite();
  });
  ASSERT_TRUE(wakes.WaitFor(d));
  writer.join();
  EXPECT_EQ(d.text(), data.substr(data.size() - 1000));
  std::string copied(data.size() + 1, '\0');
  EXPECT_EQ(::pread(::fileno(copy), copied.data(), copied.size(), 0), static_cast<ssize_t>(data.size()));
  copied.resize(data.size());
  EXPECT_EQ(copied, data);
  std::fclose(copy);
}

TEST(HostPipeDrain, TextRepairsInvalidBytes) {
  Pipe p;
  Wakes wakes;
  HostPipeDrain d(p.r, 100, false, wakes.fn());
  (void)!::write(p.w, "ok \xff!", 5);
  p.CloseWrite();
  ASSERT_TRUE(wakes.WaitFor(d));
  EXPECT_EQ(d.text(), "ok \xef\xbf\xbd!");
}

TEST(HostPipeDrain, EndsWhenDestroyedWhileThePipeStaysOpen) {
  // The writing end stays open, as when a grandchild of the core holds it.
  Pipe p;
  Wakes wakes;
  {
    HostPipeDrain d(p.r, 100, true, wakes.fn());
    (void)!::write(p.w, "x", 1);
    std::unique_lock lk(wakes.mu);
    ASSERT_TRUE(wakes.cv.wait_for(lk, 20s, [&] { return wakes.n > 0; }));
    EXPECT_FALSE(d.atEnd());
  }
}

// Bytes the pipe holds when the drain is destroyed are still taken and
// copied: a core's last lines, written just before it ended, are not lost.
TEST(HostPipeDrain, TakesWhatThePipeHoldsWhenDestroyed) {
  Pipe p;
  FILE* copy = std::tmpfile();
  ASSERT_NE(copy, nullptr);
  const std::string last = "Shutting down...\n";
  {
    HostPipeDrain d(p.r, 100, true, [] {}, ::fileno(copy));
    ASSERT_EQ(::write(p.w, last.data(), last.size()), static_cast<ssize_t>(last.size()));
  }
  std::string copied(64, '\0');
  copied.resize(static_cast<size_t>(std::max<ssize_t>(0, ::pread(::fileno(copy), copied.data(), copied.size(), 0))));
  EXPECT_EQ(copied, last);
  std::fclose(copy);
}

}  // namespace
}  // namespace fernwick::app::hostclient
