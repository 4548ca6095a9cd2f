// The lines service calls add to their services' activity logs, written
// off the calls' own threads: a call queues its line, with the time it was
// made, and goes on. One writer, started with the first line, writes what
// waits once the first of it has waited kGather (so a run of calls costs
// it one wake-up and one write of each log, not one a call) and sleeps
// while nothing waits; lines are written in the order they were added,
// the lines of one log that follow each other in one write.
//
// At most `limit` lines wait: the caller of a line past it writes what
// waits and then its own line itself. Close writes what waits and ends the
// writer; lines added after it are written by their callers. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/apps/store/activity.h"

namespace fernwick::svchost {

class CallLog {
 public:
  // Appends entries, in their order, to the log of install id.
  using WriteFn = std::function<void(const std::string& id, std::vector<pageapps::Activity> entries)>;
  static constexpr size_t kMaxWaiting = 4096;
  static constexpr std::chrono::milliseconds kGather{20};

  // No write function: lines are dropped.
  explicit CallLog(WriteFn write, size_t limit = kMaxWaiting) : write_(std::move(write)), limit_(limit) {}
  ~CallLog() { Close(); }
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // Queues entry for the log of id; an entry without a time gets now.
  void Add(std::string id, pageapps::Activity entry);
  void Close();

 private:
  struct Line {
    std::string id;
    pageapps::Activity entry;
    base::SysTime added;
  };
  void Run();
  // Writes what waits, in order, then *own when given.
  void WriteWaiting(Line* own = nullptr);
  // Writes lines, each run of one id's lines at once.
  void Write(std::deque<Line>& lines);

  const WriteFn write_;
  const size_t limit_;
  std::mutex write_mu_;  // held while lines are written, so they keep their order
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Line> waiting_;  // guarded by mu_
  bool idle_ = false;         // the writer sleeps until a line comes; guarded by mu_
  bool closed_ = false;       // guarded by mu_
  std::thread writer_;        // started under mu_ with the first line
};

}  // namespace fernwick::svchost
