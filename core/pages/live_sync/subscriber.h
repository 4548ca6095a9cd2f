// One subscription of an open live-sync stream: the document path it
// follows, its lane, and the queue its stream task writes from.
//
// A stream of one document has a queue of its own (capacity 32); the
// subscriptions of one shared stream share one queue and one end. Frames
// are shared bytes: one frame going to many streams is encoded once, by
// the first stream that writes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/pages/live_sync/frame.h"
#include "lib/base/chan.h"
#include "lib/base/context.h"

namespace fernwick::server::session {
class File;
}

namespace fernwick::livesync {

// "live": a tab's unsaved edits relayed to its peers, plus notices;
// "saved": what was stored on disk.
enum class Lane : uint8_t { kLive, kSaved };
inline std::string_view LaneName(Lane l) { return l == Lane::kSaved ? "saved" : "live"; }
// "saved" selects the saved lane; anything else the live one.
inline Lane ParseLane(std::string_view s) { return s == "saved" ? Lane::kSaved : Lane::kLive; }

// What a stream task takes from its queue: the bytes written just before
// the frame (empty, or "event: sN\n" in a shared stream) and the frame.
struct Queued {
  std::string tag;
  FrameRef frame;
};

// The queue capacity of a stream of one document.
inline constexpr size_t kStreamQueue = 32;
// The queue capacity of a shared stream.
inline constexpr size_t kSharedStreamQueue = 256;

class Outlet;

struct Subscriber {
  std::string key;   // the document's absolute path when the stream opened
  Lane lane = Lane::kLive;
  std::shared_ptr<base::Chan<Queued>> ch;
  base::Context end;  // ended once to stop the stream (shared in a shared stream)
  std::string tag;
  // Kicked by publishers after queueing (null: the queue's reader is woken
  // by the queue itself).
  std::shared_ptr<Outlet> outlet;
  int64_t last_event_id = 0;  // the resume position asked for (0: none)
  std::string resume_id;      // the tab's resume id ("" : none)
  // The id the saves of the stream's tab name it by ("" : none): the stored
  // page of such a save reaches this stream without the page.
  std::string stream_id;
  // The followed document; set by the stream coordinator.
  std::shared_ptr<server::session::File> doc;
  std::atomic<bool> removed{false};  // set once by the coordinator

  // Stops the stream; safe from any thread, any number of times.
  void Stop() const { end.Cancel(); }
  bool Stopped() const { return end.Done(); }
};
using SubscriberPtr = std::shared_ptr<Subscriber>;

// A subscriber of a stream of one document with its own queue and end.
inline SubscriberPtr NewSubscriber(std::string key, Lane lane, int64_t last_event_id = 0, std::string resume_id = "",
                                   size_t capacity = kStreamQueue) {
  auto s = std::make_shared<Subscriber>();
  s->key = std::move(key);
  s->lane = lane;
  s->ch = std::make_shared<base::Chan<Queued>>(capacity);
  s->end = base::WithCancel(base::Background());
  s->last_event_id = last_event_id;
  s->resume_id = std::move(resume_id);
  return s;
}

}  // namespace fernwick::livesync
