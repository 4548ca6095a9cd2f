// Pool: the threads that run git reads. libgit2 cannot be stopped in the
// middle of a call, so a read whose caller gave up (the time limit passed)
// runs on until it returns; it keeps its place in the pool until then, and
// at most `places` reads run at once. Threads are started per read and
// joined: the destructor waits for every read still running, so nothing
// outlives the pool.
//
// A read never waits on the file system past its end: once the context it
// was started with ends, or the pool closes, its thread is sent a signal,
// again and again until it returns, whose handler does nothing and does
// not restart what it broke off, so an open or a read blocked inside
// libgit2 fails with EINTR and the read gives up its place (and whatever
// it holds, a gate's slots among them) instead of holding it, and the
// pool's end, for good.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "lib/base/context.h"
#include "lib/base/thread_set.h"

namespace fernwick::gitread {

class Pool {
 public:
  explicit Pool(size_t places = 4);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Starts fn on a thread of the pool once a place is free; false (fn not
  // run) when ctx ends first, the pool is closed or no thread can be made.
  // Once ctx ends, fn's blocking calls are broken off (see above).
  bool Run(const base::Context& ctx, std::function<void()> fn);
  // Refuses new reads, breaks off the running ones and waits for them.
  // Safe to call twice. REQUIRES: not called from a read.
  void Close();
  // Reads started and not yet returned.
  size_t Running() const;

 private:
  struct Reader {
    pthread_t thread{};
    bool started = false;  // thread is set
    bool stopped = false;  // its context ended or the pool closed
  };
  // REQUIRES: mu_ held. Marks the reader stopped and wakes the interrupter,
  // starting it the first time.
  void StopLocked(Reader& r);
  // The interrupter's loop: signals every stopped reader, every few
  // milliseconds, until none is left and the pool has closed.
  void Interrupt();

  const size_t places_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  size_t running_ = 0;  // guarded by mu_
  bool closed_ = false;  // guarded by mu_
  std::map<uint64_t, Reader> readers_;  // guarded by mu_
  uint64_t next_ = 0;  // guarded by mu_
  size_t stopped_ = 0;  // readers_ stopped; guarded by mu_
  bool done_ = false;  // the interrupter may end; guarded by mu_
  std::thread interrupter_;  // started with the first stopped reader
  base::ThreadSet threads_;
};

}  // namespace fernwick::gitread
