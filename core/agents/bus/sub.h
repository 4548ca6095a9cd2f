// Sub: one subscription to a document's channel of the helper bus, as an
// observer or as the channel's single handler.
//
// The hub puts frames on its queue without waiting (room for 32, and for a
// handler 32 more kept for cancels); the
// subscription's one reader, its stream loop, takes them with Next. Once
// stopped (by the stream ending or by the hub) Next reports it and the loop
// ends; what was still queued is lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace fernwick::wire {

using FramePtr = std::shared_ptr<const std::string>;

inline constexpr size_t kSubQueue = 32;
// Room a handler's queue keeps beyond kSubQueue for cancels alone.
inline constexpr size_t kSubCancelRoom = 32;

class Sub {
 public:
  // mode is "raw" or "jsonl" for a handler, empty for an observer.
  Sub(std::string key, bool handler, std::string mode = {})
      : key_(std::move(key)), handler_(handler), mode_(std::move(mode)) {}
  Sub(const Sub&) = delete;
  Sub& operator=(const Sub&) = delete;

  const std::string& key() const { return key_; }
  bool handler() const { return handler_; }
  const std::string& mode() const { return mode_; }

  // What Next found.
  enum class Wake { kFrame, kStopped, kDeadline };
  // Waits until a frame is queued, the subscription is stopped or deadline
  // passes; on kFrame *frame holds the oldest queued frame.
  Wake Next(std::chrono::steady_clock::time_point deadline, FramePtr* frame);
  // The oldest queued frame, if any, without waiting.
  std::optional<FramePtr> TryNext();
  // True once stopped.
  bool Stopped() const;
  // The number of frames waiting.
  size_t Queued() const;

 private:
  friend class Hub;
  // Queues a frame; false when limit frames are already waiting or it is
  // stopped.
  bool TryPush(const FramePtr& frame, size_t limit = kSubQueue);
  // Drops every queued frame.
  void Discard();
  // Ends the subscription; later calls do nothing.
  void Stop();

  const std::string key_;
  const bool handler_;
  const std::string mode_;
  bool removed_ = false;  // guarded by the hub's mutex

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<FramePtr> q_;
  bool done_ = false;
};

using SubPtr = std::shared_ptr<Sub>;

}  // namespace fernwick::wire
