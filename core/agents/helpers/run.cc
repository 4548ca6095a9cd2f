#include "core/agents/helpers/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/agents/helpers/lines.h"
#include "core/agents/helpers/records.h"
#include "core/agents/helpers/start_failure.h"
#include "core/agents/clean_env/login_path.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"

namespace fernwick::helper {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPipeLeftOpen = "done, after waiting out something the handler left holding a pipe";

int Millis(Clock::duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, 1 << 30));
}

struct Exit {
  base::ExitStatus status;
  bool delay_expired = false;  // the input or error pipe was cut after the wait delay
  // The wait failure's text ("exit status 3"), empty for a clean exit.
  std::string Failure() const { return status.ok() ? std::string() : status.ToString(); }
  bool Clean() const { return status.ok(); }
};

// A started helper: its process and the task feeding its input and
// copying its standard error.
class Helper {
 public:
  static base::Result<std::unique_ptr<Helper>> Start(const RunRequest& req, const std::vector<std::string>& argv,
                                                     const std::optional<std::vector<std::string>>& env) {
    base::ProcessOptions o;
    o.argv = argv;
    o.dir = req.dir;
    if (env) o.env_entries = *env;
    o.in = base::Stdio::kPipe;
    o.out = base::Stdio::kPipe;
    o.err = req.stderr_writer ? base::Stdio::kPipe : base::Stdio::kNull;
    auto p = base::Process::Start(o);
    if (!p) return base::Fail(p.error());
    auto h = std::unique_ptr<Helper>(new Helper(std::move(*p), req));
    h->io_ = std::thread([raw = h.get()] { raw->CopyIO(); });
    return h;
  }

  ~Helper() {
    io_abort_.Cancel();
    if (io_.joinable()) io_.join();
  }

  int out_fd() const { return proc_.stdout_fd(); }
  void CloseOutput() { proc_.CloseStdout(); }

  // Waits for the helper to exit. When stop ends first, the group gets
  // SIGTERM, and SIGKILL kWaitDelay later.
  Exit WaitExit(const base::Context& stop) {
    bool terminated = false;
    Clock::time_point kill_at{};
    for (;;) {
      auto ended = proc_.WaitFor(std::chrono::milliseconds(0));
      if (ended && *ended) break;
      pollfd fds[2];
      nfds_t n = 0;
      if (proc_.exit_fd() >= 0) fds[n++] = pollfd{proc_.exit_fd(), POLLIN, 0};
      if (!terminated && stop.DoneFd() >= 0) fds[n++] = pollfd{stop.DoneFd(), POLLIN, 0};
      int timeout = proc_.exit_fd() >= 0 ? -1 : 20;
      if (terminated) timeout = timeout < 0 ? Millis(kill_at - Clock::now()) : std::min(timeout, Millis(kill_at - Clock::now()));
      ::poll(fds, n, timeout);
      if (!terminated && stop.Done()) {
        terminated = true;
        kill_at = Clock::now() + kWaitDelay;
        (void)proc_.KillGroup(SIGTERM);
      } else if (terminated && Clock::now() >= kill_at) {
        (void)proc_.KillGroup(SIGKILL);
        kill_at = Clock::now() + std::chrono::hours(24);
      }
    }
    if (terminated) (void)proc_.KillGroup(SIGKILL);  // what it left behind, before the id is free
    Exit out;
    auto st = proc_.Wait();
    if (st) out.status = *st;
    if (req_.stderr_writer) req_.stderr_writer->Flush();
    // The input and error pipes get the wait delay to drain.
    std::unique_lock lk(mu_);
    if (!cv_.wait_for(lk, kWaitDelay, [this] { return io_done_; })) {
      lk.unlock();
      io_abort_.Cancel();
      out.delay_expired = true;
    }
    return out;
  }

 private:
  Helper(base::Process p, const RunRequest& req)
      : proc_(std::move(p)), req_(req), io_abort_(base::WithCancel(base::Background())) {}

  void CopyIO() {
    int in = proc_.stdin_fd(), err = proc_.stderr_fd();
    if (in >= 0) ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
    size_t fed = 0;
    if (req_.stdin_bytes.empty()) {
      proc_.CloseStdin();
      in = -1;
    }
    char buf[65536];
    while ((in >= 0 || err >= 0) && !io_abort_.Done()) {
      pollfd fds[3];
      nfds_t n = 0;
      int i_in = -1, i_err = -1;
      if (in >= 0) i_in = static_cast<int>(n), fds[n++] = pollfd{in, POLLOUT, 0};
      if (err >= 0) i_err = static_cast<int>(n), fds[n++] = pollfd{err, POLLIN, 0};
      fds[n++] = pollfd{io_abort_.DoneFd(), POLLIN, 0};
      if (::poll(fds, n, -1) < 0 && errno != EINTR) break;
      if (i_in >= 0 && fds[i_in].revents) {
        ssize_t w = ::write(in, req_.stdin_bytes.data() + fed, req_.stdin_bytes.size() - fed);
        if (w > 0) fed += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || fed == req_.stdin_bytes.size()) {
          proc_.CloseStdin();
          in = -1;
        }
      }
      if (i_err >= 0 && fds[i_err].revents) {
        ssize_t r = ::read(err, buf, sizeof buf);
        if (r > 0) {
          req_.stderr_writer->Write(std::string_view(buf, static_cast<size_t>(r)));
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          err = -1;
        }
      }
    }
    std::lock_guard lk(mu_);
    io_done_ = true;
    cv_.notify_all();
  }

  base::Process proc_;
  const RunRequest& req_;
  base::Context io_abort_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool io_done_ = false;
  std::thread io_;
};

// Reads the helper's output on a task of its own until its end, until
// Abandon, or until stop ends; the caller waits for it with a bound.
class OutputTask {
 public:
  OutputTask(int fd, const base::Context& stop, std::function<void(ByteSource&)> body)
      : abort_(base::WithCancel(stop)), source_(fd, abort_.DoneFd()) {
    thread_ = std::thread([this, body = std::move(body)] {
      body(source_);
      std::lock_guard lk(mu_);
      done_ = true;
      cv_.notify_all();
    });
  }
  ~OutputTask() { Abandon(); }
  // Waits at most d, or until ctx ends; whether the task is done.
  bool WaitFor(Clock::duration d, const base::Context& ctx) {
    uint64_t hook = ctx.OnDone([this] {
      std::lock_guard lk(mu_);
      cv_.notify_all();
    });
    std::unique_lock lk(mu_);
    bool done = cv_.wait_for(lk, d, [&] { return done_ || ctx.Done(); }) && done_;
    lk.unlock();
    ctx.RemoveOnDone(hook);
    return done;
  }
  // Ends the reading and waits for the task.
  void Abandon() {
    abort_.Cancel();
    if (thread_.joinable()) thread_.join();
  }

 private:
  base::Context abort_;
  FdSource source_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// The first stopping event wins; once committed no stop is taken.
class StopLatch {
 public:
  bool Stop(Event e) {
    std::lock_guard lk(mu_);
    if (event_ || committed_) return false;
    event_ = std::move(e);
    return true;
  }
  Event Commit(Event candidate) {
    std::lock_guard lk(mu_);
    committed_ = true;
    return event_ ? *event_ : std::move(candidate);
  }
  // Whether the outcome is decided: a stop was taken, or the latch committed.
  bool Decided() {
    std::lock_guard lk(mu_);
    return event_ || committed_;
  }

 private:
  std::mutex mu_;
  std::optional<Event> event_;
  bool committed_ = false;
};

// Calls on_end on a thread of its own as soon as ctx ends, unless Finish
// came first; Finish (or the destructor) joins the thread.
class ContextWatch {
 public:
  ContextWatch(const base::Context& ctx, std::function<void()> on_end)
      : either_(base::WithCancel(ctx)), thread_([this, ctx, on_end = std::move(on_end)] {
          either_.Wait();
          if (!finished_.load() && ctx.Done()) on_end();
        }) {}
  ~ContextWatch() { Finish(); }
  void Finish() {
    finished_ = true;
    either_.Cancel();
    if (thread_.joinable()) thread_.join();
  }

 private:
  base::Context either_;  // ends with ctx, or with Finish
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

Event PlainError(std::string text, std::string diagnostic = {}) {
  Event e;
  e.kind = "error";
  e.text = std::move(text);
  e.diagnostic = std::move(diagnostic);
  return e;
}

Event RunRaw(const base::Context& ctx, const std::function<void(Event)>& emit, const RunRequest& req,
             const std::optional<std::vector<std::string>>& env) {
  if (req.argv.empty()) return PlainError("no helper command");
  auto helper = Helper::Start(req, req.argv, env);
  if (!helper) {
    if (req.login_path) return StartFailure(ctx, req.argv[0], helper.error());
    return PlainError(helper.error().message());
  }
  // The group gets SIGTERM only once ctx has ended, so whatever the helper
  // prints after it is read with ctx done, and is not passed on.
  OutputTask reader((*helper)->out_fd(), base::Background(), [&emit, &ctx](ByteSource& src) {
    LineReader lines(src);
    for (;;) {
      auto line = lines.Raw(kRawLine);
      if (!line.text.empty() && !ctx.Done()) {
        Event e;
        e.kind = "status";
        e.text = std::move(line.text);
        emit(std::move(e));
      }
      if (!line.end) return;
    }
  });
  Exit exit = (*helper)->WaitExit(ctx);
  (void)reader.WaitFor(kOutputDrain, base::Background());
  reader.Abandon();
  (*helper)->CloseOutput();
  if (ctx.Done()) {
    if (req.login_path) return ContextError(ctx.Err().error());
    return PlainError("cancelled", "cancelled");
  }
  if (exit.Clean()) {
    Event done;
    done.kind = "result";
    if (exit.delay_expired) done.diagnostic = std::string(kPipeLeftOpen);
    return done;
  }
  return PlainError(exit.Failure());
}

// The outcome of a JSON-lines run that failed before its helper ran.
Event StructuredStartFailure(const base::Context& ctx, const std::string& path, const base::Error& failure,
                             const RunRequest& req) {
  if (req.login_path) return StartFailure(ctx, path, failure);
  if (ctx.Done()) return ContextError(ctx.Err().error());
  return HostError(failure.message(), kStartFailed);
}

base::Result<std::vector<std::string>> ResolveArgv(const std::vector<std::string>& argv) {
  std::vector<std::string> out = argv;
  if (out[0].starts_with('/')) return out;
  std::string found = TRY(base::LookPath(out[0]));
  if (!found.starts_with('/')) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return base::FailErrno("helper: working folder", errno);
    found = base::filepath::Join(cwd, found);
  }
  out[0] = base::filepath::Clean(found);
  return out;
}

Event RunStructured(const base::Context& ctx, const std::function<void(Event)>& emit, const RunRequest& req,
                    const std::optional<std::vector<std::string>>& env) {
  if (req.argv.empty()) return StructuredStartFailure(ctx, "", base::Error("no helper command"), req);
  auto argv = ResolveArgv(req.argv);
  if (!argv) return StructuredStartFailure(ctx, req.argv[0], argv.error(), req);
  const std::string& path = (*argv)[0];
  // Ended by the stop action only: the outcome is recorded before the
  // helper gets SIGTERM, so nothing it does after the signal can win.
  base::Context run = base::WithCancel(base::Background());
  auto helper = Helper::Start(req, *argv, env);
  if (!helper) return StructuredStartFailure(ctx, path, helper.error(), req);

  StopLatch latch;
  auto stop = [&](Event e) {
    if (latch.Stop(std::move(e))) run.Cancel();  // the helper gets SIGTERM, its output is no longer read
  };
  // Statuses stop with the outcome: none is passed on once a stop is taken.
  auto status = [&](Event e) {
    if (!latch.Decided()) emit(std::move(e));
  };
  ReadResult result;
  OutputTask reader((*helper)->out_fd(), run, [&](ByteSource& src) { result = ReadStructuredOutput(src, status, stop); });
  ContextWatch watch(ctx, [&] { stop(ContextError(ctx.Err().error())); });

  Exit exit = (*helper)->WaitExit(run);
  if (ctx.Done()) stop(ContextError(ctx.Err().error()));
  bool clean = exit.Clean();
  if (!clean && !ctx.Done()) {
    std::string missing;
    if (req.login_path && exit.status.code == 127) {
      missing = MissingEnvInterpreter(path, env.value_or(runner::OwnEnv()), req.dir);
    }
    stop(missing.empty() ? HostError(exit.Failure(), kCrashed) : InterpreterFailure(path, missing));
  }
  if (!reader.WaitFor(kOutputDrain, ctx)) {
    if (ctx.Done()) stop(ContextError(ctx.Err().error()));
    stop(HostError("helper stdout did not reach clean EOF", kBadOutput, FailureDetails("stdout", "2s")));
  }
  reader.Abandon();
  (*helper)->CloseOutput();
  Event candidate;
  if (result.terminal && result.clean_eof) {
    candidate = clean ? *result.terminal : HostError(exit.Failure(), kCrashed);
  } else {
    candidate = clean ? HostError("helper exited without a terminal record", kNoResult) : HostError(exit.Failure(), kCrashed);
  }
  if (ctx.Done()) stop(ContextError(ctx.Err().error()));
  Event outcome = latch.Commit(std::move(candidate));
  watch.Finish();
  run.Cancel();
  return outcome;
}

// One run; *no_thread is set where it could not start a thread of its own
// (a system out of threads or memory): the run then ends as a start
// failure, its helper (if it started) killed and reaped on the way out.
Event RunOnce(const base::Context& ctx, const std::function<void(Event)>& emit, const RunRequest& req,
              const std::optional<std::vector<std::string>>& env, bool* no_thread) {
  try {
    return req.structured ? RunStructured(ctx, emit, req, env) : RunRaw(ctx, emit, req, env);
  } catch (const std::system_error& e) {
    *no_thread = true;
    return HostError(fmt::format("cannot start a thread for the helper: {}", e.what()), kStartFailed);
  }
}

bool RetryablePathFailure(const Event& e) {
  return e.kind == "error" && e.source == "host" && (e.code == kStartFailed || e.code == kInterpreterMissing);
}

}  // namespace

void Run(const base::Context& parent, const std::function<void(Event)>& emit, const RunRequest& req) {
  base::Context ctx = req.timeout.count() > 0 ? base::WithTimeout(parent, req.timeout) : base::WithCancel(parent);
  std::optional<std::vector<std::string>> env = req.env;
  if (req.login_path) env = runner::WithLoginPath(req.env);
  bool no_thread = false;
  Event outcome = RunOnce(ctx, emit, req, env, &no_thread);
  if (req.login_path && !no_thread && !ctx.Done() && RetryablePathFailure(outcome)) {
    outcome = RunOnce(ctx, emit, req, runner::WithFreshLoginPath(req.env), &no_thread);
  }
  // The closing line tells what the page is sent: an oversized result is
  // its error.
  outcome = WithinResultLimit(std::move(outcome), req.result_limit);
  std::string line = !outcome.diagnostic.empty() ? outcome.diagnostic
                     : outcome.kind == "error"   ? "error: " + outcome.text
                                                 : "done";
  emit(outcome);
  if (req.stderr_writer) req.stderr_writer->Write(line + "\n");
  ctx.Cancel();
}

}  // namespace fernwick::helper
