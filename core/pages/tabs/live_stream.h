// LiveStream: one open live-sync stream as the stream routes see it.
//
// A stream has one frame queue and one end; it carries one subscription
// (the stream of one document) or many (the shared stream of the worker
// script), each naming a document and a lane. Frames come out of Next in
// the order the live sync queued them, each with the tag of its
// subscription ("" or "event: sN\n"). Once the stream's first frames went
// out its thread may let publishers write frames themselves (OpenWrites):
// Next then gives only what they leave, and kFinish when a frame a
// publisher began waits for its rest. The stream ends when its end is
// stopped (its queue overflowed, its document's tabs were dropped), when
// the live sync shuts down or when the request's context ends; destroying
// it removes every subscription exactly once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/pages/session/file.h"
#include "lib/base/error.h"

namespace fernwick::server {

// Where one subscription's stream starts.
struct StreamStart {
  int64_t resume_point = 0;
  std::vector<std::shared_ptr<const std::string>> replay;  // frames after resume_point, oldest first
  bool resync = false;  // the replay cannot bring the tab up to date
};

class LiveStream {
 public:
  // Removes every subscription of the stream.
  virtual ~LiveStream() = default;

  // Subscribes the document's lane ("live" or "saved") from last_event_id
  // (0: none) with the tab's resume id ("" : none) and the stream id its
  // saves name ("" : none); the subscription's frames come with tag.
  // REQUIRES: the caller holds doc's write lock.
  virtual StreamStart Subscribe(const std::shared_ptr<session::File>& doc, std::string_view lane,
                                int64_t last_event_id, std::string resume_id, std::string stream_id,
                                std::string tag) = 0;

  // Writes frame bytes without waiting: true when all went, false when the
  // rest waits (for the stream thread's next Flush); an error ends the stream.
  using WriteNow = std::function<base::Result<bool>(std::string_view bytes, std::shared_ptr<const void> owner)>;
  // Lets publishers write through write from now on, until Next answers
  // kEnded (write is not called after Next returned kEnded).
  virtual void OpenWrites(WriteNow /*write*/) {}

  // What Next found.
  enum class Wake { kFrame, kFinish, kDeadline, kEnded };
  // Waits for the next frame until deadline; kEnded once the stream ended.
  // After kFrame, kFinish and kDeadline the stream's thread writes alone
  // until it calls Written.
  virtual Wake Next(std::chrono::steady_clock::time_point deadline, std::string* tag,
                    std::shared_ptr<const std::string>* frame) = 0;
  virtual void Written() {}
};

}  // namespace fernwick::server
