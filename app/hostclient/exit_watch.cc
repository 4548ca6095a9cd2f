#include "app/hostclient/exit_watch.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace fernwick::app::hostclient {
namespace {

// Whether pid has ended (or is no child of ours any more), without reaping it.
bool Ended(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;
  }
}

}  // namespace

ExitWatch::ExitWatch(pid_t pid, int exitFd, std::function<void()> ended)
    : pid_(pid), exitFd_(exitFd), ended_(std::move(ended)), stop_(base::WithCancel(base::Background())) {
  watcher_ = std::thread([this] { Run(); });
}

ExitWatch::~ExitWatch() {
  stop_.Cancel();
  watcher_.join();
  if (exitFd_ >= 0) ::close(exitFd_);
}

void ExitWatch::Run() {
  // Without an exit descriptor, or once waiting on it fails, look every 20 ms.
  bool useFd = exitFd_ >= 0;
  for (;;) {
    pollfd fds[2] = {{stop_.DoneFd(), POLLIN, 0}, {exitFd_, POLLIN, 0}};
    const int n = ::poll(fds, useFd ? 2 : 1, useFd ? -1 : 20);
    if (n < 0 && errno != EINTR) {
      if (!useFd && stop_.WaitFor(std::chrono::milliseconds(20))) return;
      useFd = false;
    }
    if (stop_.Done()) return;
    if (useFd ? (n > 0 && fds[1].revents != 0) : Ended(pid_)) {
      if (ended_) ended_();
      return;
    }
  }
}

}  // namespace fernwick::app::hostclient
