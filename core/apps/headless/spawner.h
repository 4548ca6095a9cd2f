// One thread that starts processes for its owner and lives as long as it.
//
// bubblewrap's --die-with-parent ends the sandbox when the thread that
// started it ends (the kernel's parent-death signal follows the thread, not
// the process), so a runtime started from a short-lived task would be
// killed as soon as that task returned. Every start goes through this
// thread instead; its owner outlives every process it started.
//
// Thread-safe: starts are made one at a time, in the order they came.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/base/error.h"
#include "lib/base/process.h"

namespace fernwick::svcrun {

class Spawner {
 public:
  Spawner() = default;
  ~Spawner();
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

  // Runs start on the spawning thread (started on first use) and gives its
  // result; the caller waits.
  base::Result<base::Process> Run(const std::function<base::Result<base::Process>()>& start);

 private:
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::thread thread_;                                         // guarded by mu_
  const std::function<base::Result<base::Process>()>* job_ = nullptr;  // guarded by mu_
  std::optional<base::Result<base::Process>> done_;            // guarded by mu_
  bool busy_ = false;                                          // a caller's job is in or out; guarded by mu_
  bool ending_ = false;                                        // guarded by mu_
};

}  // namespace fernwick::svcrun
