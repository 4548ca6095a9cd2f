// Pool: the threads that run git reads. libgit2 cannot be stopped in the
// middle of a call, so a read whose caller gave up (the time limit passed)
// runs on until it returns; it keeps its place in the pool until then, and
// at most `places` reads run at once. Threads are started per read and
// joined: the destructor waits for every read still running, so nothing
// outlives the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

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
  bool Run(const base::Context& ctx, std::function<void()> fn);
  // Refuses new reads and waits for the running ones. Safe to call twice.
  // REQUIRES: not called from a read.
  void Close();
  // Reads started and not yet returned.
  size_t Running() const;

 private:
  const size_t places_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  size_t running_ = 0;  // guarded by mu_
  bool closed_ = false;  // guarded by mu_
  base::ThreadSet threads_;
};

}  // namespace fernwick::gitread
