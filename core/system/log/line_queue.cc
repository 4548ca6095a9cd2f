#include "core/system/log/line_queue.h"

#include <algorithm>
#include <system_error>

namespace fernwick::logging {

LineQueue::LineQueue(Sink sink, size_t max_bytes) : sink_(std::move(sink)), max_bytes_(max_bytes) {}

LineQueue::~LineQueue() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  // Nothing waits unless the thread never ran.
  if (!waiting_.empty()) sink_(waiting_);
}

void LineQueue::Push(std::string_view lines) {
  std::unique_lock lock(mu_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the pusher writes. The lock keeps lines whole
      // and in order.
      sink_(lines);
      ++pushed_;
      ++written_;
      return;
    }
  }
  if (!waiting_.empty() && waiting_.size() + lines.size() > max_bytes_) {
    ++blocked_;
    done_.wait(lock, [&] { return waiting_.empty() || waiting_.size() + lines.size() <= max_bytes_; });
    --blocked_;
  }
  waiting_.append(lines);
  // A full queue calls the writer at once, whether it looks again soon or
  // sleeps.
  if (waiting_.size() >= max_bytes_ / 2) flush_asked_ = true;
  ++pushed_;
  if (writer_idle_ || flush_asked_) {
    writer_idle_ = false;
    wake_.notify_one();
  }
}

void LineQueue::Flush() {
  std::unique_lock lock(mu_);
  const uint64_t target = pushed_;
  if (written_ >= target) return;
  flush_asked_ = true;
  wake_.notify_one();
  ++blocked_;
  done_.wait(lock, [&] { return written_ >= target; });
  --blocked_;
}

void LineQueue::Run() {
  std::string batch;
  std::chrono::microseconds pause = kPollEvery;  // until the next look
  std::chrono::microseconds looked{0};           // since the last line
  std::unique_lock lock(mu_);
  for (;;) {
    if (waiting_.empty()) {
      if (stop_) return;
      if (looked < kPollFor) {
        // Lines came lately: look again in a moment rather than have every
        // pusher wake this thread, and each time a little later, so a log
        // that gets a line now and then costs a few looks per line.
        wake_.wait_for(lock, pause, [&] { return stop_ || flush_asked_; });
        looked += pause;
        pause = std::min(pause * 2, kPollEveryMost);
      } else {
        writer_idle_ = true;
        wake_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
        writer_idle_ = false;
      }
      flush_asked_ = false;
      continue;
    }
    pause = kPollEvery;
    looked = std::chrono::microseconds{0};
    // The batch's buffer goes back as the next one to gather in.
    batch.clear();
    batch.swap(waiting_);
    const uint64_t upto = pushed_;
    if (blocked_ > 0) done_.notify_all();  // room for pushers waiting
    lock.unlock();
    sink_(batch);
    lock.lock();
    written_ = upto;
    if (blocked_ > 0) done_.notify_all();
  }
}

}  // namespace fernwick::logging
