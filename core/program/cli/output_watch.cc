#include "core/program/cli/output_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace fernwick::client {

OutputWatch::OutputWatch(int fd, base::Context ctx) : ctx_(std::move(ctx)) {
  if (fd < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this, fd] { Run(fd); });
}

OutputWatch::~OutputWatch() {
  if (thread_.joinable()) {
    char b = 0;
    while (::write(stop_[1], &b, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int f : stop_) {
    if (f >= 0) ::close(f);
  }
}

void OutputWatch::Run(int fd) {
  int done_fd = ctx_.DoneFd();
  for (;;) {
    // No events asked for fd: poll reports only an error or a hang-up.
    pollfd fds[3] = {{fd, 0, 0}, {stop_[0], POLLIN, 0}, {done_fd, POLLIN, 0}};
    int n = ::poll(fds, done_fd >= 0 ? 3 : 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0 || (done_fd >= 0 && fds[2].revents != 0)) return;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      closed_ = true;
      ctx_.Cancel();
      return;
    }
  }
}

}  // namespace fernwick::client
