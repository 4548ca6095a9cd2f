#include "core/agents/clean_env/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib/base/process.h"

namespace fernwick::runner {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStallLook = std::chrono::seconds(2);
// While the kernel gives no exit descriptor, the child is looked at this often.
constexpr auto kExitPoll = std::chrono::milliseconds(20);

void NonBlocking(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

class GroupProcess final : public Process {
 public:
  GroupProcess(base::Process proc, const base::Context& ctx, Spec spec)
      : proc_(std::move(proc)), ctx_(ctx), spec_(std::move(spec)) {
    NonBlocking(proc_.stdin_fd());
    NonBlocking(proc_.stdout_fd());
    NonBlocking(proc_.stderr_fd());
    if (!spec_.stdin_bytes || spec_.stdin_bytes->empty()) proc_.CloseStdin();
    pid_ = proc_.pid();
    worker_ = std::thread([this] { Run(); });
  }

  ~GroupProcess() override {
    (void)Kill();
    if (worker_.joinable()) worker_.join();
  }

  base::Status Kill() override {
    std::lock_guard lk(proc_mu_);
    if (proc_.Exited()) return base::Ok();
    // Until the child is reaped its group id is ours alone.
    auto st = proc_.KillGroup(9);
    if (!st) return base::Fail("runner: " + std::string(st.error().message()));
    return base::Ok();
  }

  int Pid() const override { return pid_; }

  int ExitCode() const override {
    std::lock_guard lk(done_mu_);
    return exit_code_;
  }

  base::Status Wait() override {
    std::unique_lock lk(done_mu_);
    done_cv_.wait(lk, [this] { return done_; });
    return result_;
  }

 private:
  void Run() {
    // A program that leaves without reading all its input makes the write
    // fail with EPIPE; the signal that comes with it is held back on this
    // thread (which owns the descriptor alone), so it never ends the caller.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
    std::array<char, 65536> buf;
    size_t fed = 0;
    bool exited = false, cancelled = false;
    int64_t total = 0, seen_at_look = 0;
    Clock::time_point next_look{};
    base::Status result = base::Ok();
    int exit_code = -1;

    for (;;) {
      int in = proc_.stdin_fd(), out = proc_.stdout_fd(), err = proc_.stderr_fd();
      if (exited && out < 0 && err < 0) break;
      std::array<pollfd, 5> fds{};
      size_t n = 0;
      auto add = [&](int fd, short ev) {
        fds[n] = pollfd{fd, ev, 0};
        return n++;
      };
      size_t i_in = SIZE_MAX, i_out = SIZE_MAX, i_err = SIZE_MAX, i_ctx = SIZE_MAX;
      if (!exited && proc_.exit_fd() >= 0) add(proc_.exit_fd(), POLLIN);
      if (in >= 0) i_in = add(in, POLLOUT);
      if (out >= 0) i_out = add(out, POLLIN);
      if (err >= 0) i_err = add(err, POLLIN);
      if (!exited && !cancelled && ctx_.DoneFd() >= 0) i_ctx = add(ctx_.DoneFd(), POLLIN);

      int timeout_ms = -1;
      if (exited) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_look - Clock::now()).count();
        timeout_ms = static_cast<int>(std::max<int64_t>(left, 0) + 1);
      } else if (proc_.exit_fd() < 0) {
        timeout_ms = static_cast<int>(kExitPoll.count());
      }
      int rc = ::poll(fds.data(), n, timeout_ms);
      if (rc < 0 && errno != EINTR) {
        // Nothing sensible can be waited for any more: end the group.
        (void)Kill();
      }

      if (i_ctx != SIZE_MAX && (fds[i_ctx].revents & POLLIN)) {
        cancelled = true;
        (void)Kill();
      }
      if (i_in != SIZE_MAX && fds[i_in].revents) {
        const std::string& data = *spec_.stdin_bytes;
        ssize_t w = ::write(in, data.data() + fed, data.size() - fed);
        if (w > 0) fed += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || fed == data.size()) proc_.CloseStdin();
      }
      auto drain = [&](size_t idx, int fd, Sink* sink, void (base::Process::*close)()) {
        if (idx == SIZE_MAX || fds[idx].revents == 0) return;
        ssize_t r = ::read(fd, buf.data(), buf.size());
        if (r > 0) {
          total += r;
          if (sink) sink->Write(std::string_view(buf.data(), static_cast<size_t>(r)));
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          (proc_.*close)();
        }
      };
      drain(i_out, out, spec_.out, &base::Process::CloseStdout);
      drain(i_err, err, spec_.err, &base::Process::CloseStderr);

      if (!exited) {
        auto ended = proc_.Ended();
        if (!ended || *ended) {
          std::lock_guard lk(proc_mu_);
          (void)proc_.KillGroup(9);
          auto st = proc_.Wait();
          if (!st) {
            result = base::Fail("runner: " + std::string(st.error().message()));
          } else {
            exit_code = st->signal != 0 ? -1 : st->code;
            if (!st->ok()) result = base::Fail("runner: " + st->ToString());
          }
          proc_.CloseStdin();
          exited = true;
          seen_at_look = total;
          next_look = Clock::now() + kStallLook;
        }
      } else if (Clock::now() >= next_look) {
        if (total == seen_at_look) {
          // Output stalled for a whole look: whoever holds the pipes is
          // not part of this program any more.
          proc_.CloseStdout();
          proc_.CloseStderr();
          break;
        }
        seen_at_look = total;
        next_look = Clock::now() + kStallLook;
      }
    }
    std::lock_guard lk(done_mu_);
    result_ = result;
    exit_code_ = exit_code;
    done_ = true;
    done_cv_.notify_all();
  }

  std::mutex proc_mu_;  // reaping against killing the group
  base::Process proc_;
  base::Context ctx_;
  Spec spec_;
  int pid_ = -1;
  mutable std::mutex done_mu_;
  std::condition_variable done_cv_;
  bool done_ = false;
  int exit_code_ = -1;
  base::Status result_ = base::Ok();
  std::thread worker_;  // last: started once everything above is set
};

}  // namespace

base::Result<std::unique_ptr<Process>> Start(const base::Context& ctx, Spec spec) {
  if (spec.argv.empty() || !spec.argv[0].starts_with('/')) {
    return base::Fail("runner: the program must be an absolute path", base::kInvalid);
  }
  if (!spec.dir.starts_with('/')) {
    return base::Fail("runner: the working folder must be an absolute path", base::kInvalid);
  }
  base::ProcessOptions opts;
  opts.argv = spec.argv;
  opts.dir = spec.dir;
  opts.env_entries = spec.env;
  opts.in = spec.stdin_bytes && !spec.stdin_bytes->empty() ? base::Stdio::kPipe : base::Stdio::kNull;
  opts.out = spec.out ? base::Stdio::kPipe : base::Stdio::kNull;
  opts.err = spec.err ? base::Stdio::kPipe : base::Stdio::kNull;
  opts.err_to_out = spec.out != nullptr && spec.out == spec.err;
  auto proc = base::Process::Start(opts);
  if (!proc) return base::Fail("runner: " + std::string(proc.error().message()), proc.error().code());
  return std::unique_ptr<Process>(new GroupProcess(std::move(*proc), ctx, std::move(spec)));
}

}  // namespace fernwick::runner
