#include "core/apps/headless/manager.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "core/apps/declaration/op_args.h"
#include "core/apps/headless/go_duration.h"
#include "core/apps/headless/texts.h"

namespace fernwick::svcrun {

namespace {

// Background tasks at most at once, by kind: the reading tasks of running
// services, the power calls of all services (each service holds at most
// Config::max_power_calls_per_service of them), and chores: idle stops,
// pending restarts and the writing of answers the reading side queued (at
// most one of each per service).
constexpr size_t kMaxReaders = 4096;
constexpr size_t kMaxPowerCalls = 1024;
constexpr size_t kMaxChores = 8192;
constexpr int kEnsureAttempts = 4;

}  // namespace

Manager::Manager(Config cfg)
    : cfg_(WithDefaults(std::move(cfg))), launcher_(cfg_.node_path, cfg_.script_path, cfg_.limits),
      readers_(kMaxReaders),
      powers_(kMaxPowerCalls),
      chores_(kMaxChores) {}

Manager::~Manager() { Close(); }

bool Manager::Track(TaskKind kind, std::function<void()> fn) {
  std::lock_guard lk(mu_);
  if (closed_) return false;
  switch (kind) {
    case TaskKind::kRead: return readers_.Go(std::move(fn));
    case TaskKind::kPower: return powers_.Go(std::move(fn));
    case TaskKind::kChore: return chores_.Go(std::move(fn));
  }
  return false;
}

bool Manager::Closed() {
  std::lock_guard lk(mu_);
  return closed_;
}

void Manager::Log(const std::string& line) {
  if (cfg_.logf) cfg_.logf(line);
}

void Manager::RemoveWorker(const std::string& id, const Worker* w) {
  std::lock_guard lk(mu_);
  auto it = workers_.find(id);
  if (it != workers_.end() && it->second.get() == w) workers_.erase(it);
}

Manager::ServiceState& Manager::StateLocked(const Spec& spec) {
  ServiceState& st = states_[spec.id];
  if (!st.hash.empty() && st.hash != spec.code_hash) {
    st.failed = false;
    st.crashes.clear();
    st.last_err.clear();
  }
  st.name = spec.name;
  st.hash = spec.code_hash;
  st.keep = spec.keep_running;
  return st;
}

base::Result<std::string> Manager::Call(const base::Context& ctx, const Spec& spec, const CallRequest& req) {
  auto op = spec.ops.find(req.op);
  if (op == spec.ops.end()) {
    return std::unexpected(ServiceError(kUnknownOp, "This service does not provide " + req.op + "."));
  }
  if (!req.args_checked) {
    if (req.args.size() > kMaxArgBytes) return std::unexpected(ServiceError(kTooLarge, kArgsTooLargeText));
    if (auto st = pageapps::ValidateOpArgs(op->second, req.args); !st) {
      return std::unexpected(ServiceError(kInvalidArgs, st.error().message()));
    }
  }
  Duration limit = req.timeout;
  if (limit <= Duration::zero() && op->second.timeout_ms > 0) limit = std::chrono::milliseconds(op->second.timeout_ms);
  auto w = TRY(Ensure(ctx, spec));
  return w->Call(ctx, limit, req);
}

bool Manager::Begin(const base::Context& ctx, const Spec& spec, const CallRequest& req, CallDone done, int others_fd) {
  auto op = spec.ops.find(req.op);
  if (op == spec.ops.end() || !req.args_checked) return false;
  Duration limit = req.timeout;
  if (limit <= Duration::zero() && op->second.timeout_ms > 0) limit = std::chrono::milliseconds(op->second.timeout_ms);
  std::shared_ptr<Worker> w;
  {
    std::lock_guard lk(mu_);
    if (closed_ || StateLocked(spec).failed) return false;
    auto it = workers_.find(spec.id);
    if (it == workers_.end() || !it->second->Serves(spec.code_hash)) return false;
    w = it->second;
  }
  return w->Begin(ctx, limit, req, std::move(done), others_fd);
}

base::Result<std::shared_ptr<Worker>> Manager::Ensure(const base::Context& ctx, const Spec& spec) {
  for (int attempt = 0; attempt < kEnsureAttempts; ++attempt) {
    std::shared_ptr<Worker> w;
    std::unique_lock lk(mu_);
    if (closed_) return std::unexpected(ServiceError(kHostStopped, kShuttingDownText));
    if (StateLocked(spec).failed) return std::unexpected(ServiceError(kServiceFailed, kFailedText));
    if (auto it = workers_.find(spec.id); it != workers_.end()) {
      w = it->second;
      if (w->Serves(spec.code_hash)) return w;  // the common case: running, nothing to wait for
      auto usable = w->Usable(spec.code_hash);
      if (!usable) {
        workers_.erase(it);
        lk.unlock();
        w->Stop(kCodeChanged);
        continue;
      }
      if (*usable != nullptr) {
        const Signal* ready = *usable;
        lk.unlock();
        if (!ready->Wait(ctx)) return std::unexpected(ContextError(ctx));
        if (auto err = w->StartErr()) {
          RemoveWorker(spec.id, w.get());
          return std::unexpected(*err);
        }
        if (w->Running()) return w;
        continue;
      }
      // Stopped or stopping: replaced below.
    }
    w = std::make_shared<Worker>(static_cast<WorkerHost*>(this), spec);
    workers_[spec.id] = w;
    lk.unlock();
    if (auto st = w->Start(ctx); !st) {
      RemoveWorker(spec.id, w.get());
      return std::unexpected(st.error());
    }
    {
      std::lock_guard again(mu_);
      auto it = workers_.find(spec.id);
      if (it != workers_.end() && it->second == w) return w;
    }
    w->Stop(kCodeChanged);
  }
  return std::unexpected(ServiceError(kServiceFailed, kCouldNotStartText));
}

base::Status Manager::EnsureRunning(const Spec& spec) {
  TRY(Ensure(base::Background(), spec));
  return base::Ok();
}

void Manager::Stop(const std::string& id, std::string_view reason) {
  std::shared_ptr<Worker> w;
  {
    std::lock_guard lk(mu_);
    if (auto st = states_.find(id); st != states_.end()) st->second.restart = false;
    if (auto it = workers_.find(id); it != workers_.end()) w = it->second;
  }
  if (w) w->Stop(reason);
}

base::Status Manager::Restart(const Spec& spec) {
  std::shared_ptr<Worker> w;
  {
    std::lock_guard lk(mu_);
    ServiceState& st = StateLocked(spec);
    st.failed = false;
    st.crashes.clear();
    st.last_err.clear();
    st.restart = false;
    if (auto it = workers_.find(spec.id); it != workers_.end()) {
      w = it->second;
      workers_.erase(it);
    }
  }
  if (w) w->Stop(kReasonRestarted);
  if (spec.keep_running) return EnsureRunning(spec);
  return base::Ok();
}

State Manager::Derive(const std::string& id, const std::shared_ptr<Worker>& w, const ServiceState* st) {
  State s;
  s.service_id = id;
  if (st) {
    s.service_name = st->name;
    s.last_error = st->last_err;
    s.keep_running = st->keep;
    s.code_hash = st->hash;
    if (st->failed) s.status = kFailed;
    else if (st->restart && !w) s.status = kRestarting;
  }
  if (w) {
    State ws = w->Snapshot();
    std::string last = ws.last_error.empty() ? s.last_error : ws.last_error;
    s = std::move(ws);
    s.last_error = std::move(last);
  }
  if (s.status.empty()) s.status = kStopped;
  return s;
}

State Manager::GetState(const std::string& id) {
  std::shared_ptr<Worker> w;
  std::optional<ServiceState> st;
  {
    std::lock_guard lk(mu_);
    if (auto it = workers_.find(id); it != workers_.end()) w = it->second;
    if (auto it = states_.find(id); it != states_.end()) st = it->second;
  }
  return Derive(id, w, st ? &*st : nullptr);
}

std::vector<State> Manager::States() {
  std::vector<std::tuple<std::string, std::shared_ptr<Worker>, ServiceState>> all;
  {
    std::lock_guard lk(mu_);
    for (const auto& [id, st] : states_) {  // std::map: byte order
      auto it = workers_.find(id);
      all.emplace_back(id, it == workers_.end() ? nullptr : it->second, st);
    }
  }
  std::vector<State> out;
  out.reserve(all.size());
  for (const auto& [id, w, st] : all) out.push_back(Derive(id, w, &st));
  return out;
}

void Manager::NotifyState(const std::string& id) {
  if (cfg_.on_state_change) cfg_.on_state_change(id, GetState(id));
}

void Manager::Crashed(const std::shared_ptr<Worker>& w) {
  const auto now = std::chrono::steady_clock::now();
  const Spec& spec = w->spec();
  const std::string last = w->Snapshot().last_error;
  std::string log;
  bool restart = false;
  Duration delay{};
  {
    std::lock_guard lk(mu_);
    ServiceState& st = StateLocked(spec);
    if (st.last_err.empty()) st.last_err = last;
    st.crashes.push_back(now);
    std::erase_if(st.crashes, [&](auto t) { return t < now - cfg_.crash_window; });
    const int n = static_cast<int>(st.crashes.size());
    if (auto it = workers_.find(spec.id); it != workers_.end() && it->second == w) workers_.erase(it);
    if (n >= cfg_.max_crashes) {
      st.failed = true;
      st.restart = false;
      log = fmt::format("svcrun: {} stopped after {} crashes in {}", spec.name, n, GoDuration(cfg_.crash_window));
    } else if (spec.keep_running && !closed_) {
      st.restart = true;
      delay = cfg_.backoff_base;
      for (int i = 1; i < n && delay < std::chrono::seconds(10); ++i) delay *= 2;
      delay = std::min<Duration>(delay, std::chrono::seconds(10));
      restart = true;
    } else {
      st.restart = false;
    }
  }
  if (!log.empty()) Log(log);
  if (restart) {
    Spec copy = spec;
    if (!Track(TaskKind::kChore, [this, copy, delay] { DelayedRestart(copy, delay); })) {
      std::lock_guard lk(mu_);
      states_[spec.id].restart = false;
    }
  }
  NotifyState(spec.id);
}

void Manager::DelayedRestart(Spec spec, Duration delay) {
  {
    std::unique_lock lk(mu_);
    const auto until = base::DeadlineAfter(delay);
    closed_cv_.wait_until(lk, until, [&] { return closed_; });
    if (closed_) return;
    // A Stop during the delay cleared the mark: the person stopped it, and
    // it stays stopped.
    auto st = states_.find(spec.id);
    if (st == states_.end() || !st->second.restart) return;
  }
  auto w = Ensure(base::Background(), spec);
  if (!w) {
    // The mark stays set: the service shows as restarting until a call,
    // Restart or Stop settles it.
    Log(fmt::format("svcrun: {} did not start again: {}", spec.name, w.error().message()));
    return;
  }
  std::lock_guard lk(mu_);
  states_[spec.id].restart = false;
}

void Manager::Close() {
  std::map<std::string, std::shared_ptr<Worker>> workers;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    workers.swap(workers_);
    closed_cv_.notify_all();
  }
  std::vector<std::thread> stops;
  for (auto& [id, w] : workers) stops.emplace_back([w] { w->Stop(kHostStopped); });
  for (auto& t : stops) t.join();
  powers_.Close();
  chores_.Close();
  readers_.Close();
  timers_.Close();
}

}  // namespace fernwick::svcrun
