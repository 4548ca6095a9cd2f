// Cancellation contexts, shared by every blocking call.
//
// A Context is a cheap, copyable handle on shared state that ends once: by
// Cancel(), by its deadline passing, or by its parent ending (children end
// with their parent, never the other way round). Once ended it stays ended,
// and Err() tells why (code kCanceled or kTimeout). Blocking calls either poll
// Done(), wait with WaitFor(), register a callback with OnDone(), or poll()
// the descriptor of DoneFd() next to their own descriptors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "lib/base/error.h"

namespace base {

namespace detail {
struct ContextState;
}

class Context {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // A context that never ends (same as Background()).
  Context();

  // Ends this context and its children with kCanceled. No effect on
  // Background() or on a context that has already ended.
  void Cancel() const;
  // True once the context has ended.
  bool Done() const;
  // Ok while running; once ended an error with code kCanceled or kTimeout
  // ("context canceled" / "context deadline exceeded"). Use as TRY(ctx.Err()).
  Status Err() const;
  // Blocks until the context ends or d passes; true when it has ended.
  bool WaitFor(Duration d) const;
  // Blocks until the context ends (forever for Background()).
  void Wait() const;
  // The deadline, if this context or an ancestor has one.
  std::optional<TimePoint> Deadline() const;

  // Runs fn once when the context ends (at once, on this thread, when it has
  // already ended; otherwise on the thread that ends it). Returns an id for
  // RemoveOnDone. fn must not block and must not call RemoveOnDone.
  uint64_t OnDone(std::function<void()> fn) const;
  // Forgets a callback that has not run yet; true when it was removed.
  bool RemoveOnDone(uint64_t id) const;
  // A descriptor that becomes readable (POLLIN) when the context ends; -1 for
  // a context that can never end. Owned by the context: do not read or close.
  int DoneFd() const;

 private:
  explicit Context(std::shared_ptr<detail::ContextState> s) : s_(std::move(s)) {}
  friend Context WithCancel(const Context& parent);
  friend Context WithDeadline(const Context& parent, TimePoint deadline);
  std::shared_ptr<detail::ContextState> s_;
};

// now + d for the monotonic clock (now for d <= 0), saturated at the clock's end instead of
// overflowing (so "wait forever" can be written as Duration::max()).
Context::TimePoint DeadlineAfter(Context::Duration d);

// The root context: never cancelled, no deadline.
Context Background();
// A child that ends when Cancel() is called on it or when parent ends.
Context WithCancel(const Context& parent);
// A child that also ends with kTimeout when d has passed.
Context WithTimeout(const Context& parent, Context::Duration d);
// A child that also ends with kTimeout at deadline (or the parent's, if earlier).
Context WithDeadline(const Context& parent, Context::TimePoint deadline);

}  // namespace base
