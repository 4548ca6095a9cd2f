// Starting and killing the hidden browser (see browser_proc.h).
#include "core/data/recalc/browser_proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace fernwick::recalc {

size_t LimitedBuffer::Write(std::string_view data) {
  std::lock_guard lk(mu_);
  if (kept_.size() < max_) kept_.append(data.substr(0, max_ - kept_.size()));
  return data.size();
}

std::string LimitedBuffer::String() const {
  std::lock_guard lk(mu_);
  return kept_;
}

base::Result<std::unique_ptr<BrowserProc>> BrowserProc::Start(const std::string& exe,
                                                             const std::vector<std::string>& args) {
  int a[2], b[2];
  if (::pipe2(a, O_CLOEXEC) != 0) return base::FailErrno("cdp pipe 3", errno);
  if (::pipe2(b, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(a[0]);
    ::close(a[1]);
    return base::FailErrno("cdp pipe 4", e);
  }
  base::ProcessOptions o;
  o.argv.push_back(exe);
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.in = base::Stdio::kNull;
  o.out = base::Stdio::kNull;
  o.err = base::Stdio::kPipe;
  o.extra_fds = {a[0], b[1]};
  auto proc = base::Process::Start(o);
  ::close(a[0]);
  ::close(b[1]);
  if (!proc) {
    ::close(a[1]);
    ::close(b[0]);
    return base::FailWrap("start browser", proc.error());
  }
  std::unique_ptr<BrowserProc> p(new BrowserProc());
  p->proc_ = std::move(*proc);
  p->to_ = a[1];
  p->from_ = b[0];
  p->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::promise<void> done;
  p->drained_ = done.get_future();
  p->drain_ = std::thread([raw = p.get(), done = std::move(done)]() mutable {
    raw->DrainStderr();
    done.set_value();
  });
  return p;
}

BrowserProc::~BrowserProc() {
  Kill();
  if (from_ >= 0) ::close(from_);
  if (to_ >= 0) ::close(to_);
}

std::pair<int, int> BrowserProc::TakePipes() { return {std::exchange(from_, -1), std::exchange(to_, -1)}; }

void BrowserProc::DrainStderr() {
  const int fd = proc_.stderr_fd();
  char buf[4096];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    stderr_.Write(std::string_view(buf, static_cast<size_t>(n)));
  }
}

void BrowserProc::Kill() {
  std::call_once(kill_once_, [this] {
    if (from_ >= 0) ::close(std::exchange(from_, -1));
    if (to_ >= 0) ::close(std::exchange(to_, -1));
    if (proc_.pid() > 0 && !proc_.Exited()) {
      if (auto st = proc_.KillGroup(SIGKILL); !st && st.error().sys_errno() != ESRCH) (void)proc_.Signal(SIGKILL);
      (void)proc_.WaitFor(std::chrono::seconds(2));
    }
    // The group is gone: the error output ends, or is cut off here when a
    // process outside the group still holds it.
    if (drained_.valid() && drained_.wait_for(std::chrono::seconds(2)) != std::future_status::ready && wake_ >= 0) {
      uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    }
    if (drain_.joinable()) drain_.join();
    if (wake_ >= 0) ::close(std::exchange(wake_, -1));
  });
}

}  // namespace fernwick::recalc
