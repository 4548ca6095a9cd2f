// Outlet: who writes the frames queued for one stream of one document.
//
// A publisher that queued frames on a stream kicks its outlet once it holds
// no lock: when no one writes the stream then, the publisher writes what is
// queued itself, at once, without waiting, and the stream's thread is not
// woken for it. The stream's thread is woken only for what a publisher
// leaves: the rest of a frame the connection did not take at once, a frame
// whose bytes are not made yet (a publisher may hold a document's lock,
// under which no page is encoded), a tagged frame, frames queued before the
// stream opened its outlet, and the keep-alive deadline. One thread writes
// at a time, the stream's own or one publisher's, so frames go out in the
// order they were queued; a write that fails ends the stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/pages/live_sync/subscriber.h"
#include "lib/base/chan.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::livesync {

class Outlet {
 public:
  // Writes a frame without waiting: true when all of it went, false when
  // its rest waits for the stream's thread; an error ends the stream.
  using WriteNow = std::function<base::Result<bool>(const FrameRef& frame)>;

  // ch: the stream's queue; wait: ends with the stream.
  Outlet(std::shared_ptr<base::Chan<Queued>> ch, const base::Context& wait);
  ~Outlet();
  Outlet(const Outlet&) = delete;
  Outlet& operator=(const Outlet&) = delete;

  // The stream's thread, once its first frames went out: publishers may
  // write through write from now on, until Close.
  void Open(WriteNow write);
  // The stream's thread: no publisher writes from now on (one writing now
  // is waited for); a task the thread held ends. Again: nothing new.
  void Close();

  // A publisher, holding no lock, after queueing on the stream; answers the
  // bytes it wrote itself.
  size_t Kick();
  // Like Kick, but what is queued is left to the stream's thread.
  void Wake();

  // What the stream's thread is to do next.
  enum class Task {
    kFrame,     // write *out
    kFinish,    // push out the rest of the frame a publisher began (Flush)
    kDeadline,  // the deadline passed with nothing to write
    kEnded,     // the stream ended (or a publisher's write failed)
  };
  // Waits for a task until deadline. After kFrame, kFinish and kDeadline
  // the thread writes the stream alone until it calls Done.
  Task Next(std::chrono::steady_clock::time_point deadline, Queued* out);
  void Done();

 private:
  // Gives the writing up after a publisher wrote; REQUIRES: mu_ held.
  void ReleaseLocked();

  const std::shared_ptr<base::Chan<Queued>> ch_;
  const base::Context wait_;
  uint64_t on_done_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  WriteNow write_;                // set while open_
  bool open_ = false;
  bool busy_ = false;             // someone writes the stream
  bool stuck_ = false;            // a publisher's frame waits for its rest
  bool failed_ = false;           // a publisher's write failed
  bool want_ = false;             // the stream's thread waits for busy_ to clear
  bool mine_ = false;             // busy_ was taken by the stream's thread
  std::optional<Queued> handed_;  // left by a publisher to the stream's thread
};

}  // namespace fernwick::livesync
