// Who reads a service's output at a time: its reading task, or a caller
// waiting for its own answer. A caller that reads the line meant for it
// saves handing each answer over from another thread (a wake-up on each
// side); only one reads at a time, and each gives the turn up only after
// handling every whole line it read, so lines are handled in their order.
//
// The reading task holds the turn only while it handles what one read
// brought in; it waits for the stream without it, so a caller can take the
// turn at any moment (waking the task from its wait, which then waits for
// the turn to come back). A caller that got its answer and leaves nobody
// waiting lets the task sleep on for a moment: the next call most likely
// takes the turn again meanwhile, and the task is not woken twice a call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/apps/headless/line_reader.h"

namespace fernwick::svcrun {

class ReadTurn {
 public:
  // fd is the read end of the runtime's output; it is made non-blocking
  // unless a caller can be woken through the stream itself (CallerWait).
  ReadTurn(int fd, size_t limit);
  ~ReadTurn();
  ReadTurn(const ReadTurn&) = delete;
  ReadTurn& operator=(const ReadTurn&) = delete;

  int fd() const { return fd_; }
  // REQUIRES: holding the turn.
  LineReader& reader() { return reader_; }

  // The reading task: returns holding the turn once no caller holds it and
  // the reader has something to tell (buffered lines, the stream's end) or
  // the stream is readable.
  void TaskTake();
  // A caller: takes the turn when nobody holds it; false otherwise. A
  // self_timed caller never waits in CallerWait: it bounds its own hold,
  // and once it leaves without hurry the task sleeps on for longer.
  bool TryTake(bool self_timed = false);
  // A caller holding the turn: whether to read on (true), or to give the
  // turn back, having held it for kCallerHold to about half as long again
  // (false), as the task measures it. The task looks at the turn every
  // millisecond anyway and wakes the caller then, so the caller's wait arms
  // no timer of its own (in a virtual machine each timer costs the call
  // several microseconds).
  //
  // Where the process may open its own pipe again (/proc/self/fd), the
  // stream blocks: the caller reads at once and the task wakes it by
  // writing a wake byte (kWakeByte) into the stream, which the reader drops;
  // each call then makes one system call to wait for its answer instead of
  // a poll and a read. Otherwise the stream does not block and this waits
  // for it, or for the task's eventfd.
  bool CallerWait();
  static constexpr auto kCallerHold = std::chrono::milliseconds(2);
  // Gives the turn up. The reading task goes on at once when hurry is set
  // (a call waits to be handed its answer), else within a few milliseconds.
  void Give(bool hurry = true);
  // An answer is due that no caller waits to read: a task sleeping on after
  // a caller left without hurry goes back to the stream at once.
  void Hurry();

 private:
  enum class Owner { kNone, kTask, kCaller };
  const int fd_;
  LineReader reader_;
  int kick_ = -1;  // eventfd: wakes the task from its wait on the stream
  int wake_ = -1;  // eventfd: wakes a caller that held the turn long enough
  // The stream's own path for a wake byte; empty when it cannot be opened.
  std::string wake_path_;
  std::atomic<bool> hand_back_{false};  // the caller is asked to give the turn back
  std::mutex mu_;
  std::condition_variable cv_;
  Owner owner_ = Owner::kNone;
  bool polling_ = false;  // the task waits on the stream without the turn
  bool kicked_ = false;   // kick_ written since the task last drained it
  bool lingering_ = false;  // a caller left without hurry: the task sleeps on
  bool self_timed_ = false;  // the caller holding the turn, or the last to hold it, is self-timed
  uint64_t turns_ = 0;      // turns callers took
  uint64_t seen_turn_ = 0;  // the caller's turn the task last saw, since seen_at_
  std::chrono::steady_clock::time_point seen_at_{};
  bool caller_woken_ = false;  // the holder was asked to give the turn back
  uint64_t woken_turn_ = 0;    // the turn it was asked in
};

}  // namespace fernwick::svcrun
