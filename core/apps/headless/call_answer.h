// The one answer of a call in flight: put by whoever reads it from the
// runtime (or by a stop or the end of the runtime), taken by the caller.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::svcrun {

class CallAnswer {
 public:
  using Answer = base::Result<std::string>;

  // Keeps the first answer put; later ones are dropped. With a taker,
  // the first answer goes to it instead, on the thread that puts it.
  void Put(Answer a) {
    std::function<void(Answer)> taker;
    {
      std::lock_guard lk(mu_);
      if (put_) return;
      put_ = true;
      if (taker_) {
        taker.swap(taker_);
      } else {
        a_ = std::move(a);
      }
    }
    if (taker) return taker(std::move(a));
    cv_.notify_all();
  }

  // REQUIRES: nothing put yet and nobody waiting. The answer goes to fn
  // when it is put (with no lock of ours held) and is never kept.
  void TakeWith(std::function<void(Answer)> fn) {
    std::lock_guard lk(mu_);
    taker_ = std::move(fn);
  }

  std::optional<Answer> TryTake() {
    std::lock_guard lk(mu_);
    return std::exchange(a_, std::nullopt);
  }

  // Waits until an answer is put (and takes it), ctx ends or deadline
  // passes (nothing then).
  std::optional<Answer> Take(const base::Context& ctx, std::chrono::steady_clock::time_point deadline) {
    // Run with no lock of ours held: it runs at once when ctx has ended.
    const uint64_t hook = ctx.OnDone([this] {
      std::lock_guard lk(mu_);
      cv_.notify_all();
    });
    std::optional<Answer> got;
    {
      std::unique_lock lk(mu_);
      while (!a_ && !ctx.Done()) {
        if (deadline == std::chrono::steady_clock::time_point::max()) {
          cv_.wait(lk);
        } else if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
          break;
        }
      }
      got = std::exchange(a_, std::nullopt);
    }
    ctx.RemoveOnDone(hook);  // may wait for the hook running: not under mu_
    return got;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Answer> a_;
  bool put_ = false;
  std::function<void(Answer)> taker_;
};

}  // namespace fernwick::svcrun
