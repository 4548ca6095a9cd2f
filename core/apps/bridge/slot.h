// A slot one asker holds at a time (a channel of capacity one): Take waits
// until the slot is free or the asker's context ends. Fair enough for
// questions: waiters are woken together and one of them gets it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "lib/base/context.h"

namespace fernwick::appbridge {

class Slot {
 public:
  // Takes the slot; false, not taken, when ctx ended first.
  bool Take(const base::Context& ctx);
  // Frees the slot. REQUIRES: taken by the caller.
  void Free();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
};

}  // namespace fernwick::appbridge
