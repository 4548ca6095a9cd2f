#include "core/apps/headless/read_turn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace fernwick::svcrun {

ReadTurn::ReadTurn(int fd, size_t limit) : fd_(fd), reader_(fd, limit) {
  if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  kick_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ReadTurn::~ReadTurn() {
  if (kick_ >= 0) ::close(kick_);
}

namespace {
// How long the task sleeps on after a caller left without hurry, and how
// often it looks at the turn while a caller holds it.
constexpr auto kLinger = std::chrono::milliseconds(1);
}  // namespace

void ReadTurn::TaskTake() {
  std::unique_lock lk(mu_);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (owner_ != Owner::kNone) {
      cv_.wait_until(lk, now + kLinger);
      continue;
    }
    if (now < linger_until_) {
      cv_.wait_until(lk, linger_until_);
      continue;
    }
    if (reader_.Ready()) break;
    polling_ = true;
    lk.unlock();
    struct pollfd p[2] = {{fd_, POLLIN, 0}, {kick_, POLLIN, 0}};
    // Without the eventfd the task could not be woken, so it looks at the
    // stream now and then instead.
    const int n = ::poll(p, kick_ >= 0 ? 2 : 1, kick_ >= 0 ? -1 : 1);
    const int err = errno;
    if (kick_ >= 0 && (p[1].revents & POLLIN)) {
      uint64_t v;
      (void)!::read(kick_, &v, sizeof v);
    }
    lk.lock();
    polling_ = false;
    kicked_ = false;
    if (n < 0 && err != EINTR && owner_ == Owner::kNone) break;  // a broken stream: the read tells why
    if (owner_ == Owner::kNone && n > 0 && p[0].revents != 0) break;
  }
  owner_ = Owner::kTask;
}

bool ReadTurn::TryTake() {
  std::lock_guard lk(mu_);
  if (owner_ != Owner::kNone) return false;
  owner_ = Owner::kCaller;
  if (polling_ && !kicked_ && kick_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(kick_, &one, sizeof one);
    kicked_ = true;
  }
  return true;
}

void ReadTurn::Give(bool hurry) {
  {
    std::lock_guard lk(mu_);
    owner_ = Owner::kNone;
    if (!hurry) {
      linger_until_ = std::chrono::steady_clock::now() + kLinger;
      return;
    }
    linger_until_ = {};
  }
  cv_.notify_one();
}

}  // namespace fernwick::svcrun
