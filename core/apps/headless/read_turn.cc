#include "core/apps/headless/read_turn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace fernwick::svcrun {

ReadTurn::ReadTurn(int fd, size_t limit) : fd_(fd), reader_(fd, limit) {
  kick_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0) return;
  // The write end is opened only for each wake: held open, it would keep
  // the stream from ever ending.
  std::string path = "/proc/self/fd/" + std::to_string(fd_);
  if (const int w = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); w >= 0) {
    ::close(w);
    wake_path_ = std::move(path);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return;
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ReadTurn::~ReadTurn() {
  if (kick_ >= 0) ::close(kick_);
  if (wake_ >= 0) ::close(wake_);
}

namespace {
void Post(int fd) {
  const uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}
void Drain(int fd) {
  uint64_t v;
  (void)!::read(fd, &v, sizeof v);
}
// One wake byte into the stream at path; false when the stream could not be
// opened (out of descriptors, say), to be tried again. A full pipe refuses
// the byte, but then its reader is not waiting.
bool WriteWakeByte(const std::string& path) {
  const int w = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (w < 0) return false;
  (void)!::write(w, &kWakeByte, 1);
  ::close(w);
  return true;
}
}  // namespace

namespace {
// How often the task looks at the turn while a caller holds it (the
// caller's hold is timed by these looks).
constexpr auto kLook = std::chrono::milliseconds(1);
// How long the task sleeps on after a caller left without hurry (at least):
// kLook after one the task times, kLinger after one that timed its hold
// itself. Calls one after another of the latter take the turn again well
// within it, so in a run of them the task wakes about once in kLinger
// instead of once in kLook: each wake-up is a switch on the processor the
// calls run on and a look under the lock the callers take. Only what the
// runtime says unasked (nothing waits for it then) is read up to this much
// later.
constexpr auto kLinger = std::chrono::milliseconds(5);
}  // namespace

void ReadTurn::TaskTake() {
  std::unique_lock lk(mu_);
  for (;;) {
    if (owner_ != Owner::kNone) {
      const auto now = std::chrono::steady_clock::now();
      if (owner_ == Owner::kCaller && !caller_woken_) {
        // A caller takes the turn without reading the clock: its hold is
        // timed from when the task first sees it (within kLook of the take).
        if (seen_turn_ != turns_) {
          seen_turn_ = turns_;
          seen_at_ = now;
        } else if (now - seen_at_ >= kCallerHold) {
          caller_woken_ = true;
          woken_turn_ = turns_;
          if (!wake_path_.empty()) {
            hand_back_.store(true, std::memory_order_release);
            // Tried again at the next look when the stream cannot be opened now.
            if (!WriteWakeByte(wake_path_)) caller_woken_ = false;
          } else if (wake_ >= 0) {
            Post(wake_);
          }
        }
      }
      cv_.wait_until(lk, now + kLook);
      continue;
    }
    if (lingering_) {
      // A caller left without hurry: the next one most likely comes within
      // kLinger; the stream is the task's once one passes without any.
      // (self_timed_ is still the leaving caller's: only a take changes it.)
      lingering_ = false;
      cv_.wait_until(lk, std::chrono::steady_clock::now() + (self_timed_ ? kLinger : kLook));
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
    if (kick_ >= 0 && (p[1].revents & POLLIN)) Drain(kick_);
    lk.lock();
    polling_ = false;
    kicked_ = false;
    if (n < 0 && err != EINTR && owner_ == Owner::kNone) break;  // a broken stream: the read tells why
    if (owner_ == Owner::kNone && n > 0 && p[0].revents != 0) break;
  }
  owner_ = Owner::kTask;
}

bool ReadTurn::TryTake(bool self_timed) {
  std::lock_guard lk(mu_);
  if (owner_ != Owner::kNone) return false;
  owner_ = Owner::kCaller;
  self_timed_ = self_timed;
  ++turns_;
  caller_woken_ = false;
  hand_back_.store(false, std::memory_order_relaxed);
  if (polling_ && !kicked_ && kick_ >= 0) {
    Post(kick_);
    kicked_ = true;
  }
  return true;
}

bool ReadTurn::CallerWait() {
  if (!wake_path_.empty()) return !hand_back_.load(std::memory_order_acquire);
  if (wake_ < 0) {
    struct pollfd p = {fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(kCallerHold.count())) > 0;
  }
  struct pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (p[0].revents != 0) return true;
    Drain(wake_);
    // A wake-up meant for an earlier caller is dropped.
    std::lock_guard lk(mu_);
    if (caller_woken_ && woken_turn_ == turns_) return false;
  }
}

void ReadTurn::Give(bool hurry) {
  {
    std::lock_guard lk(mu_);
    owner_ = Owner::kNone;
    lingering_ = !hurry;
    if (!hurry) return;
  }
  cv_.notify_one();
}

void ReadTurn::Hurry() {
  {
    std::lock_guard lk(mu_);
    if (!lingering_) return;
    lingering_ = false;
  }
  cv_.notify_one();
}

}  // namespace fernwick::svcrun
