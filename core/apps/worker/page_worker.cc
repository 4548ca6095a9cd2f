#include "core/apps/worker/page_worker.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "core/apps/worker/line_reader.h"
#include "lib/base/encoding.h"
#include "lib/base/random_bytes.h"

namespace fernwick::appworker {
namespace {

using namespace std::chrono_literals;

// A child line longer than any the worker writes is cut off the stream.
constexpr size_t kMaxResultLine = size_t{64} << 20;

std::string NewRequestID() { return base::HexEncode(base::RandomBytes(16)); }

}  // namespace

base::Result<std::unique_ptr<PageWorker>> PageWorker::Start(const std::string& program) {
  std::string exe = program;
  if (exe.empty()) {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return base::FailErrno("appworker: own executable", errno);
    exe.assign(buf, static_cast<size_t>(n));
  }
  auto pipe = procsweep::NewPipe();
  if (!pipe) return base::FailWrap("appworker", pipe.error());
  std::unique_ptr<PageWorker> w(new PageWorker());
  w->session_ = std::move(*pipe);
  base::ProcessOptions opts;
  opts.program = exe;
  opts.argv = {exe, "--page-worker"};
  opts.in = base::Stdio::kPipe;
  opts.out = base::Stdio::kPipe;
  opts.err = base::Stdio::kInherit;
  opts.extra_fds = {w->session_.write_fd()};
  auto proc = base::Process::Start(opts);
  if (!proc) return base::FailWrap("appworker: start page worker", proc.error());
  w->session_.Started();
  w->proc_ = std::move(*proc);
  w->pid_ = w->proc_.pid();
  w->in_fd_ = w->proc_.stdin_fd();
  w->reader_ = std::thread([p = w.get()] { p->Read(); });
  return w;
}

PageWorker::~PageWorker() {
  // (A worker whose start failed has no child and no reader to end.)
  if (!reader_.joinable()) return;
  Close("quit");
  reader_.join();
}

void PageWorker::Read() {
  LineReader lines(proc_.stdout_fd(), kMaxResultLine, 1 << 20);
  for (;;) {
    auto line = lines.Next();
    if (!line) break;
    if (!line->empty()) Dispatch(*line);
  }
  std::map<std::string, std::shared_ptr<Waiter>> taken;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    taken.swap(waiters_);
  }
  for (auto& [id, w] : taken) {
    Result gone;
    gone.id = id;
    gone.done = true;
    gone.code = std::string(kIOError);
    w->results.Send(std::move(gone), w->gone);
  }
  {
    // Wait for the exit without reaping, so that a kill meanwhile cannot
    // reach another process; then reap.
    int fd = proc_.DupExitFd();
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      ::close(fd);
    }
    std::lock_guard lk(proc_mu_);
    (void)proc_.Wait();
    reaped_ = true;
  }
  procsweep::Sweeper{::getpid(), 0}.Sweep({&session_}, 3, 100ms);
  session_.Close();
  done_.Cancel();
}

void PageWorker::Dispatch(std::string_view line) {
  auto r = DecodeResult(line);
  if (!r || r->id.empty()) return;
  std::shared_ptr<Waiter> w;
  {
    std::lock_guard lk(mu_);
    auto it = waiters_.find(r->id);
    if (it == waiters_.end()) return;
    w = it->second;
    if (r->done) waiters_.erase(it);
  }
  // A caller that has gone never holds the reader up.
  w->results.Send(std::move(*r), w->gone);
}

bool PageWorker::Send(const Op& op) {
  std::string line = EncodeOp(op) + "\n";
  {
    std::lock_guard lk(mu_);
    if (closed_) return false;
  }
  std::lock_guard lk(wmu_);
  if (in_fd_ < 0) return false;
  return base::WritePipeAll(in_fd_, line, "appworker: write").has_value();
}

std::optional<Result> PageWorker::Execute(
    const base::Context& ctx, const ExecOp& exec, const std::function<std::string()>& reason_fn,
    const std::function<void(int64_t)>& pid_fn,
    const std::function<void(std::string_view, std::string_view)>& chunk_fn) {
  std::string id = NewRequestID();
  auto w = std::make_shared<Waiter>();
  {
    std::lock_guard lk(mu_);
    if (closed_) return std::nullopt;
    waiters_[id] = w;
  }
  auto leave = [&] {
    w->gone.Cancel();
    std::lock_guard lk(mu_);
    waiters_.erase(id);
  };
  Op op;
  op.id = id;
  op.op = "exec";
  op.exec = exec;
  if (!Send(op)) {
    leave();
    return std::nullopt;
  }
  bool killed = false;
  std::chrono::steady_clock::time_point kill_deadline;
  for (;;) {
    std::optional<Result> r = killed ? w->results.Recv(base::Background(), kill_deadline) : w->results.Recv(ctx);
    if (!r) {
      if (killed || !ctx.Done()) {
        leave();
        return std::nullopt;
      }
      Op kill;
      kill.id = NewRequestID();
      kill.op = "kill";
      kill.kill = KillOp{id, reason_fn ? reason_fn() : "stopped"};
      if (!Send(kill)) {
        leave();
        return std::nullopt;
      }
      killed = true;
      kill_deadline = std::chrono::steady_clock::now() + 10s;
      continue;
    }
    if (r->pid != 0 && pid_fn) pid_fn(r->pid);
    if (!r->stream.empty() && chunk_fn) chunk_fn(r->stream, r->chunk);
    if (r->done) {
      leave();
      return r;
    }
  }
}

void PageWorker::Close(const std::string& reason) {
  Op stop;
  stop.id = NewRequestID();
  stop.op = "stop-all";
  stop.kill = KillOp{"", reason};
  (void)Send(stop);
  {
    std::lock_guard lk(wmu_);
    if (in_fd_ >= 0) {
      proc_.CloseStdin();
      in_fd_ = -1;
    }
  }
  if (!done_.WaitFor(2s)) {
    {
      std::lock_guard lk(proc_mu_);
      if (!reaped_) (void)proc_.Signal(SIGKILL);
    }
    done_.Wait();
  }
}

}  // namespace fernwick::appworker
