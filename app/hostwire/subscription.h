// The handle of a snapshot listener: it holds the action that ends the
// subscription until cancel() takes it out and runs it, once. Dropping the
// handle discards the action without running it, so whoever no longer wants
// snapshots calls cancel(). Shared by reference (hold it in a shared_ptr);
// REQUIRES: cancel() is called on the thread the action is bound to (the
// app's main thread).
#pragma once

#include <functional>
#include <utility>

namespace fernwick::app::hostwire {

class HostSubscription {
 public:
  HostSubscription() = default;
  explicit HostSubscription(std::function<void()> onCancel) : on_cancel_(std::move(onCancel)) {}
  HostSubscription(const HostSubscription&) = delete;
  HostSubscription& operator=(const HostSubscription&) = delete;

  // Takes the action out, leaving the handle spent, then runs it; nothing
  // on a spent handle or one made without an action.
  void cancel();
  // True while the handle holds an action.
  bool armed() const { return static_cast<bool>(on_cancel_); }

 private:
  std::function<void()> on_cancel_;
};

}  // namespace fernwick::app::hostwire
