// SnapshotListener: what a host client hands each new snapshot to. The
// snapshot comes as a shared pointer to a snapshot no one changes, so that
// the client, its relay and the app model keep the same one without copying
// it; a listener that only reads may take `const model::HostSnapshot&`.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "app/model/host_snapshot.h"

namespace fernwick::app::hostclient {

using SharedSnapshot = std::shared_ptr<const model::HostSnapshot>;

class SnapshotListener {
 public:
  SnapshotListener() = default;
  SnapshotListener(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): as std::function
  // One that keeps the shared snapshot.
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, SnapshotListener> && std::is_invocable_v<F&, const SharedSnapshot&>)
  SnapshotListener(F f) : f_(std::move(f)) {}  // NOLINT(google-explicit-constructor)
  // One that only reads.
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, SnapshotListener> &&
             !std::is_invocable_v<F&, const SharedSnapshot&> && std::is_invocable_v<F&, const model::HostSnapshot&>)
  SnapshotListener(F f)  // NOLINT(google-explicit-constructor)
      : f_([f = std::move(f)](const SharedSnapshot& s) mutable { f(*s); }) {}

  // REQUIRES: s is not null.
  void operator()(const SharedSnapshot& s) const { f_(s); }
  // A copy of s, for a caller that holds the snapshot itself.
  void operator()(const model::HostSnapshot& s) const { f_(std::make_shared<const model::HostSnapshot>(s)); }
  explicit operator bool() const { return static_cast<bool>(f_); }

 private:
  std::function<void(const SharedSnapshot&)> f_;
};

}  // namespace fernwick::app::hostclient
