// The schedule of the checks that look again at an outside script whose
// local copy a page uses: at most one per check key (an app and a script)
// an hour, counted from the last one scheduled and kept in memory only.
// Every check runs as a task of its own under one shared context that
// Close ends; Close then waits until every running check has ended, and
// nothing is scheduled after it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "lib/base/context.h"

namespace fernwick::scriptfix {

class Checks {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Task = std::function<void(const base::Context&)>;
  // Starts a task on a thread of its own (false: it was not started).
  using Starter = std::function<bool(std::string name, Task task)>;

  static constexpr std::chrono::hours kEvery{1};
  // At most this many keys are remembered; the oldest go first.
  static constexpr size_t kMaxKeys = 4096;

  // now defaults to the steady clock.
  Checks(Starter start, Clock now = {});
  ~Checks();
  Checks(const Checks&) = delete;
  Checks& operator=(const Checks&) = delete;

  // Starts check under the shared context unless closing or a check of key
  // was scheduled less than kEvery ago; whether it was started.
  bool Schedule(const std::string& key, Task check);
  // Whether Schedule(key, ...) would start a check now (a page load asks
  // first, before it makes the check).
  bool Due(const std::string& key) const;
  // Waits until no check runs (tests).
  void Wait();
  // Ends the shared context and waits for the running checks.
  void Close();
  bool Closing() const;

 private:
  void Ended();

  const Starter start_;
  const Clock now_;
  mutable std::mutex mu_;
  std::condition_variable idle_;
  bool closing_ = false;
  std::map<std::string, std::chrono::steady_clock::time_point> checked_;
  int running_ = 0;
  base::Context ctx_ = base::WithCancel(base::Background());
};

}  // namespace fernwick::scriptfix
