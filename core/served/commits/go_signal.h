// One word from a write to a side task that waits on it: go on, or give
// up. The first word given stands; the write gives one on every path
// (GiveUpOnExit), so a task waiting for it always hears.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace fernwick::commits {

class GoSignal {
 public:
  // Gives the word; a later one is ignored.
  void Give(bool go);
  // Waits until a word is given and answers it.
  bool Await();
  // The same, waiting at most for bound: none when no word came by then.
  std::optional<bool> AwaitFor(std::chrono::microseconds bound);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool given_ = false;  // guarded by mu_, as is go_
  bool go_ = false;
};

// Gives up when it goes, unless a word was given before.
class GiveUpOnExit {
 public:
  explicit GiveUpOnExit(GoSignal& s) : s_(s) {}
  ~GiveUpOnExit() { s_.Give(false); }
  GiveUpOnExit(const GiveUpOnExit&) = delete;
  GiveUpOnExit& operator=(const GiveUpOnExit&) = delete;

 private:
  GoSignal& s_;
};

}  // namespace fernwick::commits
