// The refusals wire serve sends for requests over its limit of runs. Each
// is sent on a thread of its own, so that the stream of request frames is
// not held up by a slow bus; when every thread is busy the refusal is sent
// on the caller's thread instead, so that no refused request goes without
// its answer and the threads stay bounded.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "lib/base/thread_set.h"

namespace fernwick::client {

class WireRefusals {
 public:
  // send delivers the refusal of one request id; at most limit at once on
  // threads of their own.
  WireRefusals(size_t limit, std::function<void(const std::string& id)> send)
      : send_(std::move(send)), threads_(limit) {}
  ~WireRefusals() { Close(); }
  WireRefusals(const WireRefusals&) = delete;
  WireRefusals& operator=(const WireRefusals&) = delete;

  // Sends the refusal of id, on a thread of the set or, when the set is
  // full, before returning. Nothing once closed.
  void Refuse(const std::string& id);
  // Refuses new work and joins the threads. Safe to call more than once.
  void Close();

 private:
  std::function<void(const std::string&)> send_;
  base::ThreadSet threads_;
  std::atomic<bool> closed_{false};
};

}  // namespace fernwick::client
