#include "core/agents/turns/manager.h"

#include <algorithm>

#include "core/agents/conversations/session.h"
#include "core/agents/turns/envelope.h"

namespace fernwick::agentturns {

Manager::Manager(std::string config_dir, base::Clock* clock, bool watch_windows)
    : config_dir_(std::move(config_dir)), clock_(clock != nullptr ? clock : &base::SystemClock()) {
  if (watch_windows) watcher_ = std::thread([this] { Watch(); });
}

Manager::~Manager() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void Manager::Watch() {
  std::unique_lock lk(mu_);
  while (!stop_) {
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const auto& [id, t] : by_id_) {
      if (t->settle_at && !t->completed && (!next || *t->settle_at < *next)) next = t->settle_at;
    }
    if (!next) {
      wake_.wait(lk);
      continue;
    }
    // The clock's monotonic time is the steady clock's for the system clock.
    wake_.wait_for(lk, *next - Mono());
    if (stop_) break;
    lk.unlock();
    FireDue();
    lk.lock();
  }
}

void Manager::SetSettleWindow(std::chrono::nanoseconds d) {
  std::lock_guard lk(mu_);
  settle_ = d;
}

void Manager::Sweep(std::chrono::nanoseconds max_age) {
  if (!config_dir_.empty()) SweepStale(config_dir_, max_age, clock_->Now());
}

base::Status Manager::Start(ActiveTurn t) {
  if (t.turn_id.empty() || t.file.empty()) return base::Fail("agentturns: a turn needs an id and a file");
  if (!t.done) t.done = std::make_shared<base::Chan<Completion>>(1);
  bool sweep = false;
  {
    std::lock_guard lk(mu_);
    if (by_file_.contains(t.file)) return base::Fail("agentturns: a turn is already running on this file");
    auto turn = std::make_shared<Turn>();
    std::string id = t.turn_id, file = t.file;
    turn->t = std::move(t);
    by_id_[id] = turn;
    by_file_[file] = turn;
    auto now = Mono();
    if (!last_sweep_ || now - *last_sweep_ >= kSweepEvery) {
      last_sweep_ = now;
      sweep = true;
    }
  }
  if (sweep) Sweep(kEnvelopeMaxAge);
  return {};
}

void Manager::CompleteLocked(Turn& t, std::string_view source, std::string note) {
  if (t.completed) return;
  t.completed = true;
  t.settle_at.reset();
  (void)t.t.done->TrySend(Completion{std::string(source), std::move(note)});
}

void Manager::NotifyFileUpdated(const std::string& file, std::string_view source) {
  std::function<void(const std::string&)> status;
  std::string text;
  {
    std::lock_guard lk(mu_);
    auto it = by_file_.find(file);
    if (it == by_file_.end() || it->second->completed) return;
    Turn& t = *it->second;
    if (!t.agent_wrote) {
      t.agent_wrote = true;
      if (t.t.on_status && !t.t.target_label.empty()) {
        status = t.t.on_status;
        text = "Editing in " + t.t.target_label;
      }
    }
    if (settle_ <= std::chrono::nanoseconds::zero()) {
      CompleteLocked(t, source, "");
    } else {
      t.settle_at = Mono() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(settle_);
      t.settle_source = std::string(source);
    }
  }
  wake_.notify_all();
  if (status) status(text);
}

void Manager::FireDue() {
  std::lock_guard lk(mu_);
  auto now = Mono();
  for (auto& [id, t] : by_id_) {
    if (t->settle_at && !t->completed && *t->settle_at <= now) CompleteLocked(*t, t->settle_source, "");
  }
}

void Manager::NoteTabSave(const std::string& file, std::string_view bytes) {
  std::lock_guard lk(mu_);
  auto it = by_file_.find(file);
  if (it == by_file_.end() || it->second->completed) return;
  Turn& t = *it->second;
  if (t.agent_wrote) {
    t.tab_after_agent = true;
  } else if (!bytes.empty()) {
    t.pending_tab.assign(bytes);
  }
}

TabState Manager::Tab(const std::string& turn_id) {
  std::lock_guard lk(mu_);
  auto it = by_id_.find(turn_id);
  if (it == by_id_.end()) return {};
  return TabState{it->second->pending_tab, it->second->tab_after_agent, it->second->agent_wrote};
}

void Manager::RemoveLocked(const std::string& turn_id) {
  auto it = by_id_.find(turn_id);
  if (it == by_id_.end()) return;
  std::shared_ptr<Turn> t = it->second;
  t->settle_at.reset();
  t->completed = true;
  by_id_.erase(it);
  if (auto f = by_file_.find(t->t.file); f != by_file_.end() && f->second == t) by_file_.erase(f);
}

void Manager::PruneUndoLocked() {
  auto now = Mono();
  std::deque<std::string> kept;
  for (const std::string& id : undo_order_) {
    auto it = undo_.find(id);
    if (it == undo_.end()) continue;
    if (now - it->second.at > kUndoFor) {
      undo_.erase(it);
      continue;
    }
    kept.push_back(id);
  }
  while (kept.size() > kMaxUndo) {
    undo_.erase(kept.front());
    kept.pop_front();
  }
  undo_order_ = std::move(kept);
}

void Manager::Complete(const std::string& turn_id, const std::string& before_version, const std::string& after_etag) {
  {
    std::lock_guard lk(mu_);
    auto it = by_id_.find(turn_id);
    if (it != by_id_.end()) {
      std::string file = it->second->t.file;
      RemoveLocked(turn_id);
      auto now = Mono();
      recent_done_[turn_id] = now;
      std::erase_if(recent_done_, [&](const auto& kv) { return now - kv.second > kReportsFor; });
      if (!before_version.empty() && !after_etag.empty()) {
        undo_[turn_id] = Undo{file, before_version, after_etag, now};
        undo_order_.push_back(turn_id);
        PruneUndoLocked();
      }
    }
  }
  if (!config_dir_.empty()) RemoveEnvelope(config_dir_, turn_id);
}

void Manager::Finish(const std::string& turn_id) {
  std::lock_guard lk(mu_);
  RemoveLocked(turn_id);
}

bool Manager::ReportStatus(const std::string& turn_id, std::string_view text) {
  std::function<void(const std::string&)> status;
  {
    std::lock_guard lk(mu_);
    auto it = by_id_.find(turn_id);
    if (it == by_id_.end()) {
      auto done = recent_done_.find(turn_id);
      return done != recent_done_.end() && Mono() - done->second <= kReportsFor;
    }
    if (it->second->completed) return true;
    if (!it->second->t.on_status) return false;
    status = it->second->t.on_status;
  }
  status(sessions::ClampRunes(text, kMaxReport));
  return true;
}

bool Manager::ReportDone(const std::string& turn_id, std::string_view note) {
  std::lock_guard lk(mu_);
  auto it = by_id_.find(turn_id);
  if (it == by_id_.end()) {
    auto done = recent_done_.find(turn_id);
    return done != recent_done_.end() && Mono() - done->second <= kReportsFor;
  }
  CompleteLocked(*it->second, kSourceDone, sessions::ClampRunes(note, kMaxReport));
  return true;
}

bool Manager::Cancel(const std::string& turn_id) {
  std::function<void()> stop;
  {
    std::lock_guard lk(mu_);
    auto it = by_id_.find(turn_id);
    if (it == by_id_.end()) return false;
    stop = it->second->t.cancel;
  }
  if (stop) stop();
  return true;
}

std::optional<UndoRecord> Manager::UndoInfo(const std::string& file, const std::string& turn_id) {
  std::lock_guard lk(mu_);
  auto it = undo_.find(turn_id);
  if (it == undo_.end() || it->second.file != file || it->second.before_version.empty() ||
      it->second.after_etag.empty()) {
    return std::nullopt;
  }
  if (Mono() - it->second.at > kUndoFor) {
    undo_.erase(it);
    return std::nullopt;
  }
  return UndoRecord{it->second.before_version, it->second.after_etag};
}

std::vector<RunningTurn> Manager::Running() {
  std::vector<RunningTurn> out;
  {
    std::lock_guard lk(mu_);
    for (const auto& [id, t] : by_id_) out.push_back({t->t.turn_id, t->t.file, t->t.target_label, t->t.kind, t->t.started});
  }
  std::sort(out.begin(), out.end(), [](const RunningTurn& a, const RunningTurn& b) {
    return a.started != b.started ? a.started < b.started : a.turn_id < b.turn_id;
  });
  return out;
}

}  // namespace fernwick::agentturns
