// Sub: one subscription to a document's channel of the helper bus, as an
// observer or as the channel's single handler.
//
// The hub puts frames on its queue without waiting (room for 32); the
// subscription's one reader, its stream loop, takes them with Next, in the
// order they were put. Once stopped (by the stream ending or by the hub)
// Next reports it and the loop ends; what was still queued is lost.
//
// A handler's cancels never meet a full queue: each call queued to it keeps
// a place for its cancel, beside the 32 frames, until the call is cancelled
// or ends (the last 4,096 calls keep theirs); a cancel of a call it does
// not know has 32 more places of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace fernwick::wire {

using FramePtr = std::shared_ptr<const std::string>;

inline constexpr size_t kSubQueue = 32;
// Room a handler's queue keeps beyond kSubQueue for cancels of calls whose
// place is not kept.
inline constexpr size_t kSubCancelRoom = 32;
// Calls of a handler whose cancel's place is kept at most.
inline constexpr size_t kSubCallPlaces = 4096;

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
  // Queues a frame; false when kSubQueue frames other than cancels are
  // already waiting or it is stopped.
  bool TryPush(const FramePtr& frame);
  // Queues call id as TryPush does and keeps a place for its cancel.
  bool PushCall(const FramePtr& frame, const std::string& id);
  // Queues a cancel of call id in the place its call kept, else in the room
  // for other cancels; false only when it is stopped or that room is full.
  bool PushCancel(const FramePtr& frame, const std::string& id);
  // Call id ended: its cancel's place is let go.
  void EndCall(const std::string& id);
  // Drops every queued frame.
  void Discard();
  // Ends the subscription; later calls do nothing.
  void Stop();

  const std::string key_;
  const bool handler_;
  const std::string mode_;
  bool removed_ = false;  // guarded by the hub's mutex

  // How a queued frame holds its place.
  enum class Place : uint8_t { kFrame, kKeptCancel, kOtherCancel };
  struct Entry {
    FramePtr frame;
    Place place;
  };
  // Queues frame in its place unless stopped or that room is full.
  // REQUIRES: mu_ held.
  bool PushLocked(const FramePtr& frame, Place place);
  // Takes the oldest frame. REQUIRES: mu_ held, a frame queued.
  FramePtr PopLocked();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Entry> q_;
  size_t frames_ = 0;         // queued with Place::kFrame
  size_t other_cancels_ = 0;  // queued with Place::kOtherCancel
  // The calls whose cancel's place is kept, oldest first, and where each is.
  std::list<std::string> calls_;
  std::unordered_map<std::string, std::list<std::string>::iterator> call_at_;
  bool done_ = false;
};

using SubPtr = std::shared_ptr<Sub>;

}  // namespace fernwick::wire
