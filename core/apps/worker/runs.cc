#include "core/apps/worker/runs.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "core/apps/worker/look_command.h"
#include "lib/base/process.h"

namespace fernwick::appworker {
namespace {

using namespace std::chrono_literals;

constexpr auto kGentle = 500ms;       // SIGTERM to SIGKILL
constexpr auto kOutputGrace = 500ms;  // output still read after the exit
constexpr size_t kMaxThreads = 2048;  // waits and timers of runs at once

// The length of the sequence a lead byte starts (0: not a lead byte), and
// the range its second byte must be in.
int SequenceLength(unsigned char b, unsigned char* lo, unsigned char* hi) {
  *lo = 0x80;
  *hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) {
    if (b == 0xE0) *lo = 0xA0;
    if (b == 0xED) *hi = 0x9F;
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (b == 0xF0) *lo = 0x90;
    if (b == 0xF4) *hi = 0x8F;
    return 4;
  }
  return 0;
}

}  // namespace

size_t WholeRunes(std::string_view data) {
  size_t n = data.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char b = static_cast<unsigned char>(data[n - back]);
    if (b < 0x80) return n;
    if (b < 0xC0) continue;  // a continuation byte: look further back
    unsigned char lo, hi;
    int len = SequenceLength(b, &lo, &hi);
    if (len == 0 || static_cast<size_t>(len) <= back) return n;
    // Could the tail still become this character?
    for (size_t i = 1; i < back; ++i) {
      unsigned char c = static_cast<unsigned char>(data[n - back + i]);
      bool ok = i == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) return n;
    }
    return n - back;
  }
  return n;
}

std::string EndReason(std::string_view given) {
  for (std::string_view r : {"quit", "reload", "revoked", "stopped", "code-change", "apps-off"})
    if (given == r) return std::string(r);
  return "stopped";
}

// One stream's capture: kept bytes for the final result and, when
// streaming, the held-back tail of an unfinished character.
struct Capture {
  std::string name;
  std::string kept;
  std::string carry;
};

struct RunTable::Run {
  std::string id;
  bool stream = false;
  base::Process proc;
  std::mutex proc_mu;  // orders signals to the group against the reap
  bool reaped = false;
  procsweep::Pipe pipe;
  Capture out{"stdout", {}, {}}, err{"stderr", {}, {}};
  std::string end;     // guarded by the table's mu_
  bool owned = false;  // guarded by the table's mu_
  std::mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;

  void SignalGroup(int sig) {
    std::lock_guard lk(proc_mu);
    if (!reaped && proc.pid() > 1) (void)proc.KillGroup(sig);
  }
  bool WaitDone(std::chrono::milliseconds d) {
    std::unique_lock lk(done_mu);
    return done_cv.wait_for(lk, d, [&] { return done; });
  }
  void WaitDone() {
    std::unique_lock lk(done_mu);
    done_cv.wait(lk, [&] { return done; });
  }
};

RunTable::RunTable(Send send, procsweep::Sweeper sweeper, const procsweep::Pipe* session)
    : send_(std::move(send)), sweeper_(std::move(sweeper)), session_(session), threads_(kMaxThreads) {
  sweeper_.reaped_elsewhere = [this](pid_t pid) { return Unreaped(pid); };
}

bool RunTable::Unreaped(pid_t pid) {
  std::lock_guard lk(leaders_mu_);
  return leaders_.contains(pid);
}

RunTable::~RunTable() { threads_.Close(); }

void RunTable::Exec(const std::string& id, const std::optional<ExecOp>& exec) {
  auto refuse = [&](std::string_view code) {
    Result r;
    r.id = id;
    r.done = true;
    r.code = std::string(code);
    send_(r);
  };
  if (!exec || exec->argv.empty() || exec->argv[0].empty() || !exec->dir.starts_with("/") || exec->timeout_ms < 0)
    return refuse(kInvalid);
  auto program = LookCommand(exec->argv[0], exec->dir, exec->env);
  if (!program) return refuse(kNotFound);
  auto pipe = procsweep::NewPipe();
  if (!pipe) return refuse(kIOError);

  auto run = std::make_shared<Run>();
  run->id = id;
  run->stream = exec->stream;
  run->pipe = std::move(*pipe);
  base::ProcessOptions opts;
  opts.program = *program;
  opts.argv = exec->argv;
  opts.dir = exec->dir;
  opts.env_entries = exec->env;
  opts.in = exec->stdin_text.empty() ? base::Stdio::kNull : base::Stdio::kPipe;
  opts.out = base::Stdio::kPipe;
  opts.err = base::Stdio::kPipe;
  opts.extra_fds = {run->pipe.write_fd()};
  if (session_ && session_->write_fd() >= 0) opts.extra_fds.push_back(session_->write_fd());
  {
    std::lock_guard lk(mu_);
    if (stopped_) return refuse(kStopped);
    // Entered before it exists, so no sweep meanwhile reaps it as a stray.
    std::lock_guard leaders(leaders_mu_);
    auto proc = base::Process::Start(opts);
    if (!proc) return refuse(proc.error().Is(base::kPermission) ? kPermissionDenied : kIOError);
    leaders_.insert(proc->pid());
    run->proc = std::move(*proc);
    run->pipe.Started();
    runs_[id] = run;
  }
  Result started;
  started.id = id;
  started.pid = run->proc.pid();
  send_(started);
  int64_t timeout_ms = exec->timeout_ms;
  std::string input = exec->stdin_text;
  bool ok = threads_.Go([this, run, timeout_ms, input = std::move(input)]() mutable {
    if (timeout_ms > 0) {
      bool timer = threads_.Go([this, run, timeout_ms] {
        if (!run->WaitDone(std::chrono::milliseconds(timeout_ms))) EndRun(run, "timeout");
      });
      if (!timer) EndRun(run, "timeout");
    }
    auto sink = [&](int stream, std::string_view bytes) {
      Capture& c = stream == 1 ? run->out : run->err;
      if (c.kept.size() < kKeptBytes) c.kept.append(bytes.substr(0, kKeptBytes - c.kept.size()));
      if (!run->stream) return;
      c.carry.append(bytes);
      size_t whole = WholeRunes(c.carry);
      if (whole == 0) return;
      Result chunk;
      chunk.id = run->id;
      chunk.stream = c.name;
      chunk.chunk = c.carry.substr(0, whole);
      c.carry.erase(0, whole);
      send_(chunk);
    };
    (void)run->proc.Pump(input, sink, kOutputGrace);
    Wait(run, timeout_ms);
  });
  if (!ok) {
    // No thread for the wait: the run is ended at once, on this one.
    EndRun(run, "stopped");
    (void)run->proc.Pump("", [](int, std::string_view) {}, kOutputGrace);
    Wait(run, 0);
  }
}

void RunTable::Wait(std::shared_ptr<Run> run, int64_t) {
  // The process has ended (not yet reaped): no member of its group outlives it.
  run->SignalGroup(SIGKILL);
  base::ExitStatus status;
  {
    std::lock_guard lk(run->proc_mu);
    const pid_t pid = run->proc.pid();
    auto st = run->proc.Wait();
    if (st) status = *st;
    run->reaped = true;
    std::lock_guard leaders(leaders_mu_);
    leaders_.erase(pid);
  }
  std::string end;
  bool owned;
  {
    std::lock_guard lk(mu_);
    end = run->end;
    owned = run->owned;
    if (!owned) runs_.erase(run->id);
  }
  if (!owned) {
    sweeper_.Sweep({&run->pipe}, 2, std::chrono::milliseconds(50));
    run->pipe.Close();
  }
  for (Capture* c : {&run->out, &run->err}) {
    if (!run->stream || c->carry.empty()) continue;
    Result chunk;
    chunk.id = run->id;
    chunk.stream = c->name;
    chunk.chunk = std::move(c->carry);
    send_(chunk);
  }
  Result last;
  last.id = run->id;
  last.done = true;
  if (status.signal == 0 && status.code >= 0) last.exit = status.code;
  last.end = end.empty() ? "exited" : end;
  auto kept = [](const Capture& c) { return c.kept.empty() ? std::string("null") : JSONBytes(c.kept); };
  last.value = "{\"stdout\":" + kept(run->out) + ",\"stderr\":" + kept(run->err) + "}";
  send_(last);
  {
    std::lock_guard lk(run->done_mu);
    run->done = true;
  }
  run->done_cv.notify_all();
}

void RunTable::EndRun(const std::shared_ptr<Run>& run, const std::string& reason) {
  {
    std::lock_guard lk(mu_);
    if (run->end.empty()) run->end = reason;
  }
  run->SignalGroup(SIGTERM);
  run->WaitDone(std::chrono::duration_cast<std::chrono::milliseconds>(kGentle));
  run->SignalGroup(SIGKILL);
}

void RunTable::Kill(const std::string& id, const std::optional<KillOp>& kill) {
  Result answer;
  answer.id = id;
  answer.done = true;
  if (!kill || kill->run.empty()) {
    answer.code = std::string(kInvalid);
    return send_(answer);
  }
  std::shared_ptr<Run> run;
  {
    std::lock_guard lk(mu_);
    auto it = runs_.find(kill->run);
    if (it != runs_.end()) run = it->second;
  }
  if (run) {
    EndRun(run, EndReason(kill->end));
    run->WaitDone();
  }
  send_(answer);
}

void RunTable::StopAll(const std::string& reason) {
  std::map<std::string, std::shared_ptr<Run>> taken;
  {
    std::lock_guard lk(mu_);
    taken.swap(runs_);
    for (auto& [id, run] : taken) {
      if (run->end.empty()) run->end = reason;
      run->owned = true;
    }
  }
  for (auto& [id, run] : taken) run->SignalGroup(SIGTERM);
  if (!taken.empty()) std::this_thread::sleep_for(kGentle);
  std::vector<const procsweep::Pipe*> pipes;
  for (auto& [id, run] : taken) {
    run->SignalGroup(SIGKILL);
    pipes.push_back(&run->pipe);
  }
  if (session_) pipes.push_back(session_);
  sweeper_.Sweep(pipes, 3, std::chrono::milliseconds(100));
  for (auto& [id, run] : taken) {
    run->WaitDone();
    run->pipe.Close();
  }
}

void RunTable::Shutdown() {
  {
    std::lock_guard lk(mu_);
    stopped_ = true;
  }
  StopAll("quit");
}

}  // namespace fernwick::appworker
