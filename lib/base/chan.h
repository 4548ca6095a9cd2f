// Chan<T>: a bounded, closable channel between threads, as Go's channels.
//
// Capacity n > 0 buffers up to n values; capacity 0 is a rendezvous: Send
// returns only once a receiver has taken the value (TrySend succeeds only
// when a receiver is already waiting). Close() wakes every waiter; Send on a
// closed channel returns false; Recv drains what is buffered and then returns
// an empty optional. Values are delivered in FIFO order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/base/context.h"

namespace base {

template <typename T>
class Chan {
 public:
  explicit Chan(size_t capacity = 0) : cap_(capacity) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  // Blocks until there is room (or a receiver, for capacity 0); false when the
  // channel is closed (the value is dropped).
  bool Send(T v) { return SendUntil(std::move(v), nullptr, std::nullopt); }
  // Like Send, but gives up (false) when ctx ends.
  bool Send(T v, const Context& ctx) { return SendUntil(std::move(v), &ctx, std::nullopt); }
  // Sends only if that does not block; false when full or closed.
  bool TrySend(T v) {
    std::lock_guard lk(mu_);
    if (closed_) return false;
    if (cap_ == 0 ? waiting_receivers_ <= q_.size() : q_.size() >= cap_) return false;
    Push(std::move(v));
    return true;
  }

  // Blocks for a value; empty when the channel is closed and drained.
  std::optional<T> Recv() { return RecvUntil(nullptr, std::nullopt); }
  // Like Recv, but also empty when d passes first.
  std::optional<T> RecvFor(std::chrono::steady_clock::duration d) {
    return RecvUntil(nullptr, DeadlineAfter(d));
  }
  // Like Recv, but also empty when ctx ends first.
  std::optional<T> Recv(const Context& ctx) { return RecvUntil(&ctx, std::nullopt); }
  // Like Recv, but also empty when ctx ends or deadline passes first.
  std::optional<T> Recv(const Context& ctx, std::chrono::steady_clock::time_point deadline) {
    return RecvUntil(&ctx, deadline);
  }
  // A value if one is ready now.
  std::optional<T> TryRecv() {
    std::lock_guard lk(mu_);
    return PopLocked();
  }

  // Closes the channel; idempotent.
  void Close() {
    std::lock_guard lk(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  // True once Close was called.
  bool Closed() const {
    std::lock_guard lk(mu_);
    return closed_;
  }
  // The number of buffered values.
  size_t Size() const {
    std::lock_guard lk(mu_);
    return q_.size();
  }

 private:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  // Registers a wake-up of this channel's waiters when ctx ends.
  struct CtxWake {
    const Context* ctx;
    uint64_t id = 0;
    CtxWake(const Context* c, Chan* ch) : ctx(c) {
      if (ctx) id = ctx->OnDone([ch] {
        std::lock_guard lk(ch->mu_);
        ch->cv_.notify_all();
      });
    }
    ~CtxWake() {
      if (ctx) ctx->RemoveOnDone(id);
    }
  };

  void Push(T v) {
    q_.push_back(std::move(v));
    ++sent_;
    cv_.notify_all();
  }
  std::optional<T> PopLocked() {
    if (q_.empty()) return std::nullopt;
    std::optional<T> v(std::move(q_.front()));
    q_.pop_front();
    ++taken_;
    cv_.notify_all();
    return v;
  }
  // Waits on cv_ until pred, the context ending or the deadline; false on
  // the latter two.
  template <typename Pred>
  bool WaitLocked(std::unique_lock<std::mutex>& lk, const Context* ctx, Deadline dl, Pred pred) {
    while (!pred()) {
      if (ctx && ctx->Done()) return false;
      if (dl) {
        if (cv_.wait_until(lk, *dl) == std::cv_status::timeout && !pred()) return false;
      } else {
        cv_.wait(lk);
      }
    }
    return true;
  }

  bool SendUntil(T v, const Context* ctx, Deadline dl) {
    CtxWake wake(ctx, this);
    std::unique_lock lk(mu_);
    size_t room = cap_ == 0 ? 1 : cap_;
    if (!WaitLocked(lk, ctx, dl, [&] { return closed_ || q_.size() < room; })) return false;
    if (closed_) return false;
    Push(std::move(v));
    if (cap_ > 0) return true;
    // Rendezvous: wait until a receiver has taken this value.
    uint64_t ticket = sent_;
    if (WaitLocked(lk, ctx, dl, [&] { return taken_ >= ticket || closed_; }) && taken_ >= ticket)
      return true;
    if (taken_ >= ticket) return true;
    // Not taken: withdraw it (it is the last queued value, since the queue
    // holds at most one value at capacity 0).
    if (!q_.empty()) {
      q_.pop_back();
      --sent_;
      cv_.notify_all();
    }
    return false;
  }

  std::optional<T> RecvUntil(const Context* ctx, Deadline dl) {
    CtxWake wake(ctx, this);
    std::unique_lock lk(mu_);
    ++waiting_receivers_;
    bool ok = WaitLocked(lk, ctx, dl, [&] { return !q_.empty() || closed_; });
    --waiting_receivers_;
    if (!ok) return std::nullopt;
    return PopLocked();
  }

  const size_t cap_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> q_;
  bool closed_ = false;
  size_t waiting_receivers_ = 0;
  uint64_t sent_ = 0;   // values ever pushed (minus withdrawn)
  uint64_t taken_ = 0;  // values ever popped
};

}  // namespace base
