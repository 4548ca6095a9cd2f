#include "lib/base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <optional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/base/strings.h"

namespace base {
namespace {

using Clock = std::chrono::steady_clock;

// The pipe size and read size of Pump.
constexpr int kPumpBytes = 1 << 20;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ExitStatus FromWaitStatus(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) s.code = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
  return s;
}

// Set once SIGPIPE is ignored for the process (IgnoreSigpipe).
std::atomic<bool> sigpipe_ignored{false};

// Writes to a pipe without letting a closed reader raise SIGPIPE: the signal
// is blocked on this thread and a SIGPIPE caused by our write is consumed,
// unless the process ignores it anyway.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t n) {
  if (sigpipe_ignored.load(std::memory_order_relaxed)) {
    ssize_t w;
    do {
      w = ::write(fd, data, n);
    } while (w < 0 && errno == EINTR);
    return w;
  }
  sigset_t pipe_set, old_mask, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  ssize_t w;
  do {
    w = ::write(fd, data, n);
  } while (w < 0 && errno == EINTR);
  int err = errno;
  if (w < 0 && err == EPIPE && !was_pending) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = err;
  return w;
}

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#else
  (void)pid;
  return -1;
#endif
}

bool IsExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

struct Spawned {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Starts the child described by opts; our pipe ends are returned.
Result<Spawned> SpawnChild(const ProcessOptions& opts) {
  if (opts.argv.empty()) return Fail("exec: no command", kInvalid);
  std::string path = opts.program.empty() ? TRY(LookPath(opts.argv[0])) : opts.program;

  int child_ends[3] = {-1, -1, -1};
  Spawned out;
  int* ours[3] = {&out.in, &out.out, &out.err};
  const Stdio modes[3] = {opts.in, opts.out, opts.err_to_out ? Stdio::kInherit : opts.err};
  auto cleanup = [&] {
    for (int i = 0; i < 3; ++i) {
      CloseFd(child_ends[i]);
      CloseFd(*ours[i]);
    }
  };
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::kPipe) {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) {
        int e = errno;
        cleanup();
        return FailErrno("exec: pipe", e);
      }
      // stdin: the child reads p[0]; stdout/stderr: the child writes p[1].
      child_ends[i] = i == 0 ? p[0] : p[1];
      *ours[i] = i == 0 ? p[1] : p[0];
    } else if (modes[i] == Stdio::kNull) {
      child_ends[i] = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      if (child_ends[i] < 0) {
        int e = errno;
        cleanup();
        return FailErrno("exec: open /dev/null", e);
      }
    }
  }

  // The extra descriptors are first copied above every target number, so
  // that placing one never overwrites another that is still to be placed.
  const int first_free = 3 + static_cast<int>(opts.extra_fds.size());
  std::vector<int> extra;
  for (int fd : opts.extra_fds) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, first_free);
    if (copy < 0) {
      int e = errno;
      for (int& c : extra) CloseFd(c);
      cleanup();
      return FailErrno("exec: extra descriptor", e);
    }
    extra.push_back(copy);
  }

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  for (int i = 0; i < 3; ++i)
    if (child_ends[i] >= 0) posix_spawn_file_actions_adddup2(&fa, child_ends[i], i);
  if (opts.err_to_out) posix_spawn_file_actions_adddup2(&fa, 1, 2);
  for (size_t i = 0; i < extra.size(); ++i) posix_spawn_file_actions_adddup2(&fa, extra[i], 3 + static_cast<int>(i));
  // Every other descriptor is closed in the child, even ones opened
  // elsewhere without O_CLOEXEC.
  posix_spawn_file_actions_addclosefrom_np(&fa, first_free);
  if (!opts.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.dir.c_str());

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (opts.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> argv;
  for (const auto& a : opts.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  char** envp_ptr = environ;
  if (opts.env_entries) {
    env_strings = *opts.env_entries;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    envp_ptr = envp.data();
  } else if (opts.env) {
    for (const auto& [k, v] : *opts.env) env_strings.push_back(k + "=" + v);
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    envp_ptr = envp.data();
  }

  int rc = posix_spawn(&out.pid, path.c_str(), &fa, &attr, argv.data(), envp_ptr);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  for (int& fd : child_ends) CloseFd(fd);
  for (int& fd : extra) CloseFd(fd);
  if (rc != 0) {
    cleanup();
    return FailErrno(fmt::format("exec: start {}", opts.argv[0]), rc);
  }
  return out;
}

}  // namespace

std::string ExitStatus::ToString() const {
  if (signal) {
    std::string name = strsignal(signal);
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name;
  }
  return fmt::format("exit status {}", code);
}

Result<Process> Process::Start(const ProcessOptions& opts) {
  Spawned s = TRY(SpawnChild(opts));
  Process p;
  p.pid_ = s.pid;
  p.in_ = s.in;
  p.out_ = s.out;
  p.err_ = s.err;
  p.pidfd_ = PidfdOpen(s.pid);
  return p;
}

Process::Process(Process&& o) noexcept { *this = std::move(o); }

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    Reset();
    pid_ = std::exchange(o.pid_, -1);
    pidfd_ = std::exchange(o.pidfd_, -1);
    in_ = std::exchange(o.in_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
    reaped_ = std::exchange(o.reaped_, false);
    status_ = o.status_;
  }
  return *this;
}

Process::~Process() { Reset(); }

void Process::Reset() {
  CloseAll();
  if (pid_ > 0 && !reaped_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int st;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  CloseFd(pidfd_);
  pid_ = -1;
  reaped_ = false;
}

void Process::CloseAll() {
  CloseFd(in_);
  CloseFd(out_);
  CloseFd(err_);
}

bool RunsAsRoot() { return ::geteuid() == 0; }

Status WritePipeAll(int fd, std::string_view data, std::string_view context) {
  while (!data.empty()) {
    ssize_t n = WriteNoSigpipe(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return FailErrno(context, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

ssize_t WritePipeOnce(int fd, std::string_view data) { return WriteNoSigpipe(fd, data.data(), data.size()); }

void IgnoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::signal(SIGPIPE, SIG_IGN);
    sigpipe_ignored.store(true, std::memory_order_relaxed);
  });
}

Status Process::WriteStdin(std::string_view data) {
  if (in_ < 0) return Fail("exec: stdin is not a pipe", kClosed);
  return WritePipeAll(in_, data, "exec: write stdin");
}

int Process::DupExitFd() const {
  if (pidfd_ < 0) return -1;
  return ::fcntl(pidfd_, F_DUPFD_CLOEXEC, 0);
}

void Process::CloseStdin() { CloseFd(in_); }
void Process::CloseStdout() { CloseFd(out_); }
void Process::CloseStderr() { CloseFd(err_); }

Result<bool> Process::Ended() const {
  if (reaped_) return true;
  if (pid_ <= 0) return Fail("exec: no process", kClosed);
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
    if (errno != EINTR) return FailErrno("exec: wait", errno);
  }
  return info.si_pid == pid_;
}

static Result<std::string> ReadToEnd(int fd, const char* what) {
  if (fd < 0) return Fail(fmt::format("exec: {} is not a pipe", what), kClosed);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return FailErrno(fmt::format("exec: read {}", what), errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

Result<std::string> Process::ReadStdoutAll() { return ReadToEnd(out_, "stdout"); }
Result<std::string> Process::ReadStderrAll() { return ReadToEnd(err_, "stderr"); }

Status Process::Pump(std::string_view input, const std::function<void(int, std::string_view)>& sink,
                     std::chrono::steady_clock::duration grace) {
  if (in_ >= 0) {
    if (input.empty()) {
      CloseStdin();
    } else {
      ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
    }
  }
  int fds[2] = {out_, err_};
  std::optional<Clock::time_point> ended_at;
  // Larger pipes and reads for output that streams: fewer, larger pieces.
  for (int fd : fds)
    if (fd >= 0) ::fcntl(fd, F_SETPIPE_SZ, kPumpBytes);
  std::vector<char> buf(kPumpBytes);
  for (;;) {
    if (ended_at && ((fds[0] < 0 && fds[1] < 0) || Clock::now() - *ended_at >= grace)) break;
    std::vector<pollfd> pfds;
    if (in_ >= 0) pfds.push_back({in_, POLLOUT, 0});
    for (int fd : fds)
      if (fd >= 0) pfds.push_back({fd, POLLIN, 0});
    if (!ended_at && pidfd_ >= 0) pfds.push_back({pidfd_, POLLIN, 0});
    int wait_ms = 50;
    if (ended_at) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*ended_at + grace - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<int64_t>(left + 1, 0, 50));
    }
    int n = ::poll(pfds.data(), pfds.size(), wait_ms);
    if (n < 0 && errno != EINTR) return FailErrno("exec: poll", errno);
    for (const auto& pf : pfds) {
      if (!pf.revents) continue;
      if (pf.fd == in_) {
        ssize_t w = WriteNoSigpipe(in_, input.data(), input.size());
        if (w > 0) input.remove_prefix(static_cast<size_t>(w));
        if ((w < 0 && errno != EAGAIN) || input.empty()) CloseStdin();
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        if (pf.fd != fds[i]) continue;
        ssize_t r = ::read(pf.fd, buf.data(), buf.size());
        if (r > 0) {
          sink(i + 1, std::string_view(buf.data(), static_cast<size_t>(r)));
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          fds[i] = -1;
        }
      }
    }
    if (!ended_at) {
      auto e = Ended();
      if (e && *e) ended_at = Clock::now();
    }
  }
  CloseStdin();
  CloseStdout();
  CloseStderr();
  return Ok();
}

Status Process::Signal(int sig) {
  if (pid_ <= 0 || reaped_) return Fail("exec: process already finished", kClosed);
  if (::kill(pid_, sig) != 0) return FailErrno("exec: kill", errno);
  return Ok();
}

Status Process::KillGroup(int sig) {
  if (pid_ <= 0) return Fail("exec: no process", kClosed);
  // The group may outlive the child itself, so this is sent even after reaping.
  if (::kill(-pid_, sig) != 0 && errno != ESRCH) return FailErrno("exec: kill group", errno);
  return Ok();
}

Result<ExitStatus> Process::Wait() {
  if (reaped_) return status_;
  if (pid_ <= 0) return Fail("exec: no process", kClosed);
  int st;
  while (::waitpid(pid_, &st, 0) < 0) {
    if (errno != EINTR) return FailErrno("exec: wait", errno);
  }
  reaped_ = true;
  status_ = FromWaitStatus(st);
  CloseFd(pidfd_);
  return status_;
}

Result<std::optional<ExitStatus>> Process::WaitFor(std::chrono::steady_clock::duration d) {
  if (reaped_) return std::optional<ExitStatus>(status_);
  if (pid_ <= 0) return Fail("exec: no process", kClosed);
  auto until = DeadlineAfter(d);
  for (;;) {
    int st;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r < 0 && errno != EINTR) return FailErrno("exec: wait", errno);
    if (r == pid_) {
      reaped_ = true;
      status_ = FromWaitStatus(st);
      CloseFd(pidfd_);
      return std::optional<ExitStatus>(status_);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return std::optional<ExitStatus>();
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30)));
    } else {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(5)));
    }
  }
}

Result<RunResult> Run(const ProcessOptions& given, std::string_view input, std::chrono::steady_clock::duration timeout,
                      const Context& ctx) {
  ProcessOptions opts = given;
  if (!input.empty()) opts.in = Stdio::kPipe;
  Process p = TRY(Process::Start(opts));
  RunResult res;
  const auto deadline = DeadlineAfter(timeout);
  if (p.stdin_fd() >= 0) ::fcntl(p.stdin_fd(), F_SETFL, O_NONBLOCK);
  if (input.empty()) p.CloseStdin();
  std::optional<Clock::time_point> exited_at;
  const auto kGrace = std::chrono::milliseconds(250);
  char buf[65536];

  int fds_out[2] = {p.stdout_fd(), p.stderr_fd()};
  std::string* sinks[2] = {&res.out, &res.err};
  for (;;) {
    bool reading = fds_out[0] >= 0 || fds_out[1] >= 0;
    if (!reading && p.stdin_fd() < 0) break;
    // Once the child has ended, its pipes get a short grace to reach their
    // end: a descendant that keeps them open must not hold us until the timeout.
    if (exited_at && Clock::now() - *exited_at > kGrace) break;

    std::vector<pollfd> pfds;
    if (p.stdin_fd() >= 0) pfds.push_back({p.stdin_fd(), POLLOUT, 0});
    for (int fd : fds_out)
      if (fd >= 0) pfds.push_back({fd, POLLIN, 0});
    int ctx_fd = ctx.DoneFd();
    if (ctx_fd >= 0) pfds.push_back({ctx_fd, POLLIN, 0});

    auto now = Clock::now();
    auto limit = exited_at ? *exited_at + kGrace : deadline;
    if (!exited_at && now >= deadline) {
      res.timed_out = true;
      break;
    }
    if (!exited_at && ctx.Done()) {
      res.canceled = true;
      break;
    }
    // Wake at least every 50 ms to notice that the child ended.
    auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit - now).count() + 1;
    wait_ms = std::min<int64_t>(std::max<int64_t>(wait_ms, 0), 50);
    int n = ::poll(pfds.data(), pfds.size(), static_cast<int>(wait_ms));
    if (n < 0 && errno != EINTR) break;
    for (const auto& pf : pfds) {
      if (!pf.revents) continue;
      if (pf.fd == p.stdin_fd()) {
        ssize_t w = WriteNoSigpipe(pf.fd, input.data(), input.size());
        if (w > 0) input.remove_prefix(static_cast<size_t>(w));
        if ((w < 0 && errno != EAGAIN) || input.empty()) p.CloseStdin();
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        if (pf.fd != fds_out[i]) continue;
        ssize_t r = ::read(pf.fd, buf, sizeof buf);
        if (r > 0) {
          size_t take = static_cast<size_t>(r);
          if (opts.capture_limit && sinks[i]->size() + take > opts.capture_limit) {
            take = opts.capture_limit - sinks[i]->size();
            res.truncated = true;
          }
          sinks[i]->append(buf, take);
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          fds_out[i] = -1;  // closed below with the process's descriptors
        }
      }
    }
    if (!exited_at) {
      auto st = p.WaitFor(std::chrono::seconds(0));
      if (st && *st) exited_at = Clock::now();
    }
  }
  p.CloseStdin();
  // The pipes are done with; the child may still run (it closed them, or
  // they were never pipes): wait for it within the same bounds.
  while (!res.timed_out && !res.canceled && !p.Exited()) {
    auto now = Clock::now();
    if (now >= deadline) {
      res.timed_out = true;
      break;
    }
    if (ctx.Done()) {
      res.canceled = true;
      break;
    }
    TRY(p.WaitFor(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(50))));
  }
  if (res.timed_out || res.canceled) TRY(p.KillGroup(SIGKILL));
  auto st = TRY(p.Wait());
  res.status = st;
  return res;
}

Result<RunResult> Run(const std::vector<std::string>& argv, std::string_view input,
                      std::chrono::steady_clock::duration timeout) {
  ProcessOptions opts;
  opts.argv = argv;
  return Run(opts, input, timeout);
}

namespace {

// Reaps the children StartDetached leaves running, while this process lives:
// one thread of its own waits for any of them (their pidfds) to end. It is
// stopped and joined when the process ends, without waiting for them: those
// still running then go to init, which reaps them. A child that cannot be
// watched (no pidfd, more than kMaxChildren at once, no thread) is left to
// init the same way.
class DetachedReaper {
 public:
  static DetachedReaper& Get() {
    static DetachedReaper reaper;
    return reaper;
  }

  ~DetachedReaper() {
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
    for (auto& c : children_) CloseFd(c.fd);
    CloseFd(wake_);
  }

  void Watch(pid_t pid) {
    int fd = PidfdOpen(pid);
    if (fd < 0) return;
    std::lock_guard lk(mu_);
    if (stopping_ || children_.size() >= kMaxChildren || !StartLocked()) {
      CloseFd(fd);
      return;
    }
    children_.push_back(Child{pid, fd});
    Wake();
  }

 private:
  static constexpr size_t kMaxChildren = 64;
  struct Child {
    pid_t pid;
    int fd;
  };

  // The thread, started on first need. REQUIRES: mu_ held.
  bool StartLocked() {
    if (thread_.joinable()) return true;
    if (wake_ < 0) wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return false;
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void Wake() {
    uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

  void Loop() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      {
        std::lock_guard lk(mu_);
        if (stopping_) return;
        for (const Child& c : children_) fds.push_back(pollfd{c.fd, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      uint64_t n;
      (void)!::read(wake_, &n, sizeof n);
      std::lock_guard lk(mu_);
      // (Only this thread takes children out: fds[i + 1] is children_[i].)
      for (size_t i = fds.size() - 1; i >= 1; --i) {
        if (fds[i].revents == 0) continue;
        Child& c = children_[i - 1];
        int st;
        if (::waitpid(c.pid, &st, WNOHANG) == 0) continue;  // (not ended after all)
        CloseFd(c.fd);
        children_.erase(children_.begin() + static_cast<ptrdiff_t>(i - 1));
      }
    }
  }

  std::mutex mu_;
  std::vector<Child> children_;  // guarded by mu_, taken out only by the thread
  bool stopping_ = false;
  int wake_ = -1;  // eventfd
  std::thread thread_;
};

}  // namespace

bool ProcessExists(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A process that has ended but is not reaped yet (a zombie, which an init
  // that reaps late keeps for a while) has ended all the same: its state in
  // /proc says so. Where /proc cannot tell, the signal's answer stands.
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return true;
  // "pid (comm) S ...": the name may hold ")", the fields after it do not.
  const std::string_view stat(buf, static_cast<size_t>(n));
  const size_t end = stat.rfind(')');
  if (end == std::string_view::npos || end + 2 >= stat.size()) return true;
  const char state = stat[end + 2];
  return state != 'Z' && state != 'X';
}

void SignalPid(pid_t pid, int sig) {
  if (pid > 0) (void)::kill(pid, sig);
}

bool WaitPidExit(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return true;
  auto until = std::chrono::steady_clock::now() + limit;
  int fd = PidfdOpen(pid);
  if (fd < 0) {
    if (errno == ESRCH) return true;
    while (ProcessExists(pid)) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool ended = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (n > 0) {
      ended = true;
      break;
    }
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  ::close(fd);
  return ended;
}

Result<pid_t> StartDetached(ProcessOptions opts) {
  opts.new_session = true;
  Spawned s = TRY(SpawnChild(opts));
  CloseFd(s.in);
  CloseFd(s.out);
  CloseFd(s.err);
  DetachedReaper::Get().Watch(s.pid);
  return s.pid;
}

Result<std::string> LookPath(std::string_view name) {
  if (name.empty()) return Fail("exec: empty command name", kNotExist);
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    if (IsExecutable(p)) return p;
    return Fail(fmt::format("exec: \"{}\": not an executable file", name), kNotExist);
  }
  const char* path_env = std::getenv("PATH");
  std::string path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  for (const auto& dir : Split(path, ":")) {
    std::string cand = (dir.empty() ? std::string(".") : dir) + "/" + std::string(name);
    if (IsExecutable(cand)) return cand;
  }
  return Fail(fmt::format("exec: \"{}\": executable file not found in $PATH", name), kNotExist);
}

}  // namespace base
