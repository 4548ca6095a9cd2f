#include "core/updates/swap/supervisor_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::update {

base::Result<std::optional<SupervisorLock>> SupervisorLock::TryTake(const std::string& dir) {
  TRY(base::MkdirAll(dir, 0700));
  const std::string path = base::filepath::Join(dir, "supervisor.lock");
  // Close-on-exec: the programs the supervisor starts must not hold it on.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::FailErrno("update: open " + path, errno);
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::optional<SupervisorLock>();
    return base::FailErrno("update: lock " + path, err);
  }
  return std::optional<SupervisorLock>(SupervisorLock(fd));
}

base::Result<std::optional<SupervisorLock>> SupervisorLock::Take(const std::string& dir,
                                                                  std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto lock = TRY(TryTake(dir));
    if (lock || std::chrono::steady_clock::now() >= deadline) return lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

SupervisorLock::SupervisorLock(SupervisorLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

SupervisorLock& SupervisorLock::operator=(SupervisorLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

SupervisorLock::~SupervisorLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace fernwick::update
