// Lines handed to a writer thread, for a log that many threads write at a
// high rate.
//
// Push appends a whole line (or several) and returns; the writer thread hands
// everything gathered since its last turn to the sink in one piece, in the
// order it was pushed. While lines keep coming the writer looks every
// kPollEvery, so pushers make no system call; without a line it looks less
// and less often (up to kPollEveryMost apart), and kPollFor after the last
// line it sleeps until the next one wakes it. So threads that log on every
// request never wait on the file itself (the kernel lets one writer at a time
// append to it, and one that is preempted there holds up all the others), a
// busy log costs one write for many lines, and a log that gets a line every
// few milliseconds costs a few looks per line, not one every kPollEvery.
//
// Bounded: past max_bytes waiting, Push waits for the writer to take them
// (a line longer than the bound is taken alone). The thread starts with the
// first line and is joined when the queue goes, after writing what waits;
// when it cannot start, Push writes through the sink itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace fernwick::logging {

class LineQueue {
 public:
  using Sink = std::function<void(std::string_view lines)>;

  LineQueue(Sink sink, size_t max_bytes);
  ~LineQueue();
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  // Queues lines (whole lines, each ending in a line feed).
  void Push(std::string_view lines);
  // Returns once every line pushed before the call went to the sink.
  void Flush();

 private:
  void Run();

  static constexpr std::chrono::microseconds kPollEvery{500};
  static constexpr std::chrono::microseconds kPollEveryMost{8000};
  static constexpr std::chrono::microseconds kPollFor{100000};

  const Sink sink_;
  const size_t max_bytes_;
  std::mutex mu_;
  std::condition_variable wake_;  // the writer: lines came, or stop
  std::condition_variable done_;  // flushers and pushers waiting for room
  std::string waiting_;           // pushed, not taken by the writer yet
  uint64_t pushed_ = 0;           // pushes so far
  uint64_t written_ = 0;          // of them the sink has had
  bool writer_idle_ = false;      // the writer sleeps on wake_ until woken
  bool flush_asked_ = false;      // someone waits for the writer's next turn
  int blocked_ = 0;               // threads waiting on done_
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace fernwick::logging
