// Who judges an update: the finishing supervisor holds supervisor.lock in
// the updates folder (an flock) for the whole of its run, so the kernel
// lets go of it the moment the supervisor ends, however it ends. A start of
// the program that finds an update still "applying" and the lock free knows
// that nobody is judging it any more.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "lib/base/error.h"

namespace fernwick::update {

class SupervisorLock {
 public:
  // The lock when it was free (taken now); none while another process holds
  // it. Errors: the lock file cannot be opened.
  static base::Result<std::optional<SupervisorLock>> TryTake(const std::string& dir);
  // TryTake again every 50 ms until limit has passed.
  static base::Result<std::optional<SupervisorLock>> Take(const std::string& dir, std::chrono::milliseconds limit);

  SupervisorLock(SupervisorLock&& o) noexcept;
  SupervisorLock& operator=(SupervisorLock&& o) noexcept;
  SupervisorLock(const SupervisorLock&) = delete;
  SupervisorLock& operator=(const SupervisorLock&) = delete;
  ~SupervisorLock();

 private:
  explicit SupervisorLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace fernwick::update
