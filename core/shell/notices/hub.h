// Hub: the one fan-out of notices to whoever follows the core's events (the
// desktop app's event streams). Sending never waits for a subscriber's
// reader: each subscriber's sink takes a notice or drops it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "core/shell/shell_api/wire.h"

namespace fernwick::notices {

class Hub {
 public:
  // A subscriber's sink: takes the notice without blocking (false: dropped).
  using Sink = std::function<bool(const shellapi::Notice&)>;

  // Adds a subscriber and wakes callers waiting for a first one; the id is
  // for Unsubscribe.
  uint64_t Subscribe(Sink sink);
  void Unsubscribe(uint64_t id);
  // Hands n to every subscriber; whether at least one took it (a sink that
  // dropped it does not count).
  bool Deliver(const shellapi::Notice& n);
  // Deliver; with no subscriber waits up to wait for a first one, then
  // delivers. Whether the notice was taken (false at once when every
  // subscriber dropped it).
  bool DeliverOrWait(std::chrono::steady_clock::duration wait, const shellapi::Notice& n);
  size_t Subscribers() const;

 private:
  // The subscribers handed n and how many of them took it.
  std::pair<size_t, size_t> Hand(const shellapi::Notice& n);

  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::map<uint64_t, Sink> subs_;
  uint64_t next_ = 1;
};

}  // namespace fernwick::notices
