#include "core/program/services/service_worker.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "lib/base/strings.h"

namespace fernwick::svchost {

namespace {

using namespace std::chrono_literals;

// Output lines are read in pieces of this size; a line is never cut.
constexpr size_t kReadBuffer = 64 * 1024;

}  // namespace

base::Result<std::shared_ptr<ServiceAppWorker>> ServiceAppWorker::Start(LineFn on_line, ExitFn on_exit,
                                                                        const GoFn& go, const std::string& program) {
  std::string exe = program;
  if (exe.empty()) {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::unexpected(base::Error::FromErrno("svchost: own executable", errno));
    exe.assign(buf, static_cast<size_t>(n));
  }
  std::shared_ptr<ServiceAppWorker> w(new ServiceAppWorker());
  w->on_line_ = std::move(on_line);
  w->on_exit_ = std::move(on_exit);
  if (auto pipe = procsweep::NewPipe()) w->marker_ = std::move(*pipe);
  base::ProcessOptions opts;
  opts.program = exe;
  opts.argv = {exe, "--app-worker"};
  opts.in = base::Stdio::kPipe;
  opts.out = base::Stdio::kPipe;
  opts.err = base::Stdio::kInherit;
  if (w->marker_) opts.extra_fds = {w->marker_->write_fd()};
  auto proc = base::Process::Start(opts);
  if (!proc) return std::unexpected(base::Error::Wrap("svchost: start the service's worker", proc.error()));
  if (w->marker_) w->marker_->Started();
  w->proc_ = std::move(*proc);
  w->pid_ = w->proc_.pid();
  w->in_fd_ = w->proc_.stdin_fd();
  if (!go([w] { w->Read(); })) {
    (void)w->proc_.Signal(SIGKILL);
    (void)w->proc_.Wait();
    return std::unexpected(base::Error("svchost: the service's worker has no reader", base::kClosed));
  }
  return w;
}

void ServiceAppWorker::Read() {
  {
    std::lock_guard lk(reader_mu_);
    reader_ = std::this_thread::get_id();
  }
  const int fd = proc_.stdout_fd();
  std::string buf;
  std::string chunk(kReadBuffer, '\0');
  for (;;) {
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk.data(), static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = buf.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(buf.data() + start, nl - start);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\n')) line.remove_suffix(1);
      if (on_line_) on_line_(line);
    }
    buf.erase(0, start);
  }
  {
    // Wait for the exit without reaping, so that a kill meanwhile cannot
    // reach another process; then reap.
    int exit_fd = proc_.DupExitFd();
    if (exit_fd >= 0) {
      pollfd p{exit_fd, POLLIN, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      ::close(exit_fd);
    }
    std::lock_guard lk(proc_mu_);
    (void)proc_.Wait();
    reaped_ = true;
  }
  if (marker_) {
    procsweep::Sweeper{::getpid(), 0}.Sweep({&*marker_}, 3, 100ms);
    marker_->Close();
  }
  if (on_exit_) on_exit_();
  done_.Cancel();
}

bool ServiceAppWorker::Send(std::string_view line) {
  std::string out(line);
  out.push_back('\n');
  std::lock_guard lk(wmu_);
  if (in_fd_ < 0) return false;
  return base::WritePipeAll(in_fd_, out, "svchost: write to the service's worker").has_value();
}

void ServiceAppWorker::Close(std::string_view reason) {
  // The reasons are plain words: they go into the line as they are.
  (void)Send(R"({"id":"stop","op":"stop-all","kill":{"end":")" + std::string(reason) + R"("}})");
  {
    std::lock_guard lk(wmu_);
    if (in_fd_ >= 0) {
      proc_.CloseStdin();
      in_fd_ = -1;
    }
  }
  {
    std::lock_guard lk(reader_mu_);
    if (reader_ == std::this_thread::get_id()) return;  // called from a line or exit callback
  }
  if (!done_.WaitFor(2s)) {
    {
      std::lock_guard lk(proc_mu_);
      if (!reaped_) (void)proc_.Signal(SIGKILL);
    }
    done_.Wait();
  }
}

}  // namespace fernwick::svchost
