// SignalContext: a context that SIGINT or SIGTERM ends, for short-lived
// commands that stop cleanly when interrupted.
//
// The two signals are blocked in the calling thread (so create it before
// any other thread starts: threads inherit the mask) and taken by one
// owned thread with sigwait; the destructor stops that thread and puts the
// old mask back. Children started through base::Process begin with no
// blocked signals.
#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

#include "lib/base/context.h"

namespace base {

class SignalContext {
 public:
  SignalContext();
  ~SignalContext();
  SignalContext(const SignalContext&) = delete;
  SignalContext& operator=(const SignalContext&) = delete;

  // Ends with kCanceled at the first SIGINT or SIGTERM.
  const Context& context() const { return ctx_; }

 private:
  Context ctx_;
  sigset_t old_mask_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace base
