#include "app/hostclient/pipe_drain.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "lib/base/utf8.h"

namespace fernwick::app::hostclient {

HostPipeDrain::HostPipeDrain(int fd, size_t limit, bool keepLast, std::function<void()> wake, int copyTo)
    : fd_(fd), copyTo_(copyTo), limit_(limit), keepLast_(keepLast), wake_(std::move(wake)), stop_(base::WithCancel(base::Background())) {
  reader_ = std::thread([this] { Run(); });
}

HostPipeDrain::~HostPipeDrain() {
  stop_.Cancel();
  reader_.join();
}

void HostPipeDrain::Run() {
  std::vector<char> block(kLimit);
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_.DoneFd(), POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (stop_.Done()) return TakeWaiting(block);
    ssize_t got = n < 0 ? -1 : ::read(fd_, block.data(), block.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got > 0 && copyTo_ >= 0) CopyOut(block.data(), static_cast<size_t>(got));
    {
      std::lock_guard lk(mu_);
      if (got > 0) {
        AppendLocked(block.data(), static_cast<size_t>(got));
      } else {
        atEnd_ = true;
      }
    }
    if (wake_) wake_();
    if (got <= 0) return;
  }
}

void HostPipeDrain::TakeWaiting(std::vector<char>& block) {
  // What the child wrote before it ended is taken, up to one limit's worth,
  // without waiting for more: a grandchild may hold the pipe open.
  size_t taken = 0;
  while (taken < limit_) {
    pollfd fd{fd_, POLLIN, 0};
    if (::poll(&fd, 1, 0) != 1 || !(fd.revents & POLLIN)) return;
    ssize_t got = ::read(fd_, block.data(), std::min(block.size(), limit_ - taken));
    if (got <= 0) return;
    taken += static_cast<size_t>(got);
    if (copyTo_ >= 0) CopyOut(block.data(), static_cast<size_t>(got));
    std::lock_guard lk(mu_);
    AppendLocked(block.data(), static_cast<size_t>(got));
  }
}

void HostPipeDrain::CopyOut(const char* data, size_t n) const {
  while (n > 0) {
    ssize_t w = ::write(copyTo_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void HostPipeDrain::AppendLocked(const char* data, size_t n) {
  if (!keepLast_) {
    if (buffer_.size() < limit_) buffer_.append(data, std::min(n, limit_ - buffer_.size()));
    return;
  }
  if (n >= limit_) {
    buffer_.assign(data + (n - limit_), limit_);
    return;
  }
  buffer_.append(data, n);
  if (buffer_.size() > limit_) buffer_.erase(0, buffer_.size() - limit_);
}

std::string HostPipeDrain::text() const {
  std::lock_guard lk(mu_);
  return base::RepairUTF8(buffer_);
}

bool HostPipeDrain::atEnd() const {
  std::lock_guard lk(mu_);
  return atEnd_;
}

}  // namespace fernwick::app::hostclient
