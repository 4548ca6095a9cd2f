#include "lib/base/signal_context.h"

#include <pthread.h>

namespace base {

namespace {

sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

SignalContext::SignalContext() : ctx_(WithCancel(Background())) {
  sigset_t set = Interrupts();
  pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
  thread_ = std::thread([this, set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (stopping_.load()) return;
      ctx_.Cancel();
    }
  });
}

SignalContext::~SignalContext() {
  stopping_.store(true);
  // The thread's own wake-up: a signal directed at it alone.
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace base
