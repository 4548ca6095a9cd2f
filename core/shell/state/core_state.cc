#include "core/shell/state/core_state.h"

#include <sys/stat.h>

#include "core/shell/planner/classes.h"
#include "core/shell/planner/facts_json.h"
#include "core/shell/planner/plan.h"
#include "core/shell/planner/refusals.h"
#include "core/shell/planner/snapshot.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"

namespace fernwick::corestate {
namespace fp = base::filepath;
namespace {

// The action types this core carries out so far.
constexpr std::string_view kActions[] = {
    "app.openRecoveredChanges", "apps.setDanger",   "document.export", "document.forget",     "document.open",
    "file.open",                "folder.merge",     "folder.relink",   "folder.stopTrusting", "folder.trust",
    "host.quit",                "host.setPort",     "program.askAgain", "readAccess.remove",  "request.answer",
    "request.show"};
// Opens the person did not start are recorded at most once in this window.
constexpr auto kRecordWindow = std::chrono::seconds(60);
// The record of recent opens is swept of old entries beyond this size.
constexpr size_t kRecordedSweep = 1024;

std::string DrawEpoch() {
  std::string hex = base::RandomHex(8);
  return hex.size() == 16 ? hex : std::string(16, '0');
}

}  // namespace

std::string ShortHash(std::string_view text) { return base::Sha256Hex(text).substr(0, 15); }

std::string DocumentID(std::string_view path) { return "d" + ShortHash(path); }

CoreState::CoreState(Options opts) : opts_(std::move(opts)), epoch_(DrawEpoch()) {
  if (!opts_.config_dir.empty()) recents_ = recents::Store::Open(opts_.config_dir);
}

CoreState::~CoreState() { Stop(); }

void CoreState::Stop() {
  {
    std::lock_guard lk(mu_);
    stopped_ = true;
    pending_ = false;
  }
  cv_.notify_all();
  if (publisher_.joinable()) publisher_.join();
  if (watcher_.joinable()) watcher_.join();
}

bool CoreState::Stopped() {
  std::lock_guard lk(mu_);
  return stopped_;
}

appcore::Facts CoreState::Facts() {
  appcore::Facts f;
  {
    std::lock_guard lk(mu_);
    f.now = std::chrono::system_clock::now();
    f.rev = rev_;
    f.epoch = epoch_;
    f.seen.assign(seen_order_.begin(), seen_order_.end());
  }
  f.home = opts_.home;
  f.host.version = opts_.version;
  f.host.os = opts_.os;
  f.host.port = opts_.port ? opts_.port() : 0;
  f.host.service = "off";
  f.host.apps_available = false;
  f.host.implemented.assign(std::begin(kActions), std::end(kActions));
  f.update.current = opts_.version;
  // The recent documents as the store has them, when no gathering of the
  // running system lists them with their addresses and versions instead.
  if (recents_ && !opts_.gather) {
    const std::set<std::string> forgotten = ForgottenPaths();
    for (const recents::Entry& e : recents_->List()) {
      if (forgotten.contains(e.path)) continue;
      struct stat st;
      f.documents.push_back({.id = e.id,
                             .name = fp::Base(e.path),
                             .path = e.path,
                             .folder_id = e.folder_id,
                             .opened_at = e.opened_at,
                             .file_missing = ::stat(e.path.c_str(), &st) != 0});
    }
  }
  if (opts_.gather) opts_.gather(f);
  return f;
}

shellapi::SnapshotView CoreState::Snapshot() {
  appcore::Facts f = Facts();
  return {f.rev, appcore::SnapshotJSON(appcore::Build(f))};
}

void CoreState::BumpRev() {
  std::lock_guard lk(mu_);
  ++rev_;
}

void CoreState::Changed() {
  std::lock_guard lk(mu_);
  if (stopped_ || pending_) return;
  pending_ = true;
  if (!publisher_.joinable()) publisher_ = std::thread([this] { Publisher(); });
  cv_.notify_all();
}

void CoreState::Publisher() {
  auto trace = [&](std::unique_lock<std::mutex>& lk, std::string_view step) {
    if (!opts_.trace) return;
    lk.unlock();
    opts_.trace(step);
    lk.lock();
  };
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return stopped_ || pending_; });
    if (stopped_) return;
    if (cv_.wait_for(lk, opts_.publish_delay, [&] { return stopped_; })) return;
    trace(lk, "fired");
    if (stopped_) return;
    pending_ = false;  // a change from here on arms the next publication
    ++rev_;
    trace(lk, "building");
    lk.unlock();
    shellapi::SnapshotView view = Snapshot();
    lk.lock();
    if (stopped_) return;
    for (const auto& [n, inbox] : subs_) inbox->PutSnapshot(view);
  }
}

void CoreState::Watcher() {
  std::unique_lock lk(mu_);
  for (;;) {
    bool stop = cv_.wait_for(lk, opts_.watch_period, [&] { return stopped_; });
    if (stop || subs_.empty()) {
      watching_ = false;
      if (opts_.trace) {
        lk.unlock();
        opts_.trace("watcher-ended");
      }
      return;
    }
    lk.unlock();
    appcore::Facts f = Facts();
    f.now = {};
    f.rev = 0;
    const std::string text = appcore::FactsJSON(f);
    lk.lock();
    if (text.empty()) continue;  // facts that cannot be written wait for the next tick
    const std::string hash = base::Sha256Hex(text);
    if (hash == last_facts_) continue;
    last_facts_ = hash;
    lk.unlock();
    Changed();
    lk.lock();
  }
}

std::function<void()> CoreState::Subscribe(std::shared_ptr<shellapi::Inbox> inbox) {
  std::lock_guard lk(mu_);
  uint64_t n = next_sub_++;
  subs_.emplace(n, std::move(inbox));
  if (!watching_ && !stopped_) {
    watching_ = true;
    // The watcher before has ended (it cleared watching_ on its way out).
    if (watcher_.joinable()) watcher_.join();
    watcher_ = std::thread([this] { Watcher(); });
  }
  return [this, n] {
    std::shared_ptr<shellapi::Inbox> gone;
    {
      std::lock_guard lk(mu_);
      auto it = subs_.find(n);
      if (it == subs_.end()) return;
      gone = std::move(it->second);
      subs_.erase(it);
    }
    gone->CloseSnapshots();
  };
}

void CoreState::RememberLocked(const std::string& id, Remembered entry) {
  if (id.empty()) return;
  auto [it, fresh] = answers_.insert_or_assign(id, std::move(entry));
  if (!fresh) return;
  answer_order_.push_back(id);
  while (answer_order_.size() > kRememberedAnswers) {
    answers_.erase(answer_order_.front());
    answer_order_.pop_front();
  }
}

std::optional<shellapi::Outcome> CoreState::Answer(const std::string& id) {
  {
    std::lock_guard lk(mu_);
    auto it = answers_.find(id);
    if (it == answers_.end()) return std::nullopt;
    if (!it->second.running) return it->second.outcome;
  }
  return shellapi::Outcome{Snapshot(), appcore::Refuse("still-running", opts_.os)};
}

shellapi::Outcome CoreState::Finish(const std::string& id, shellapi::Outcome o) {
  if (o.refusal && o.refusal->text.empty()) o.refusal->text = appcore::RefusalMessage(*o.refusal, opts_.os);
  std::lock_guard lk(mu_);
  RememberLocked(id, {o, false});
  return o;
}

shellapi::Outcome CoreState::Do(const base::Context& ctx, int caller, const shellapi::Action& action) {
  if (!action.id.empty()) {
    std::optional<Remembered> known;
    {
      std::lock_guard lk(mu_);
      if (auto it = answers_.find(action.id); it != answers_.end()) {
        known = it->second;
      } else {
        RememberLocked(action.id, Remembered{});
      }
    }
    if (known && known->running) return {Snapshot(), appcore::Refuse("still-running", opts_.os)};
    if (known) return known->outcome;
  }
  return Finish(action.id, Decide(ctx, caller, action));
}

shellapi::Outcome CoreState::Decide(const base::Context& ctx, int caller, const shellapi::Action& action) {
  auto refused = [&](shellapi::Refusal r) { return shellapi::Outcome{Snapshot(), std::move(r)}; };
  if (caller == kCallerDashboard) {
    // The dashboard never runs what grants power as sent: a few actions run
    // as the tray's, the others wait for the person's own confirmation.
    DirectGrant direct = opts_.dashboard_direct ? opts_.dashboard_direct(action) : DirectGrant{};
    if (direct.handled && direct.refusal) return refused(*direct.refusal);
    if (direct.handled) {
      caller = kCallerTray;
    } else if (appcore::ClassOf(action.type, action.args) == appcore::kClassGrants) {
      return refused(opts_.dashboard_grant ? opts_.dashboard_grant(action)
                                           : appcore::Refuse("needs-confirmation", opts_.os));
    }
  }
  if (caller != kCallerShell && (action.type == "document.recover" || action.type == "update.prepared")) {
    return refused(appcore::Refuse("needs-confirmation", opts_.os));
  }
  auto effects = appcore::Plan(action, Facts());
  if (!effects) return refused(effects.error());
  if (caller == kCallerDashboard && action.type == "document.open" && effects->size() == 1) {
    if (auto r = ReopenRefusal(effects->front().document_id)) return refused(*r);
  }
  std::optional<shellapi::Refusal> refusal;
  for (const appcore::Effect& e : *effects) {
    refusal = opts_.run ? opts_.run(ctx, e) : std::optional(appcore::Refuse("not-yet", opts_.os));
    if (refusal) break;
  }
  BumpRev();
  Changed();
  return {Snapshot(), refusal};
}

base::Status CoreState::RebindRecent(const std::string& old_path, const std::string& new_path) {
  if (!recents_) return base::Fail("corestate: no recent documents store");
  return recents_->Rebind(old_path, new_path);
}

void CoreState::MarkSeen(const std::vector<std::string>& ids) {
  std::lock_guard lk(mu_);
  for (const std::string& id : ids) {
    if (!seen_.insert(id).second) continue;
    seen_order_.push_back(id);
    if (seen_order_.size() > kSeenLimit) {
      seen_.erase(seen_order_.front());
      seen_order_.pop_front();
    }
  }
}

std::vector<std::string> CoreState::RecentPaths() const {
  std::vector<std::string> out;
  if (!recents_) return out;
  for (const recents::Entry& e : recents_->List()) out.push_back(e.path);
  return out;
}

void CoreState::NoteOpen(const std::string& path, std::string_view how, bool by_person) {
  auto real = fp::EvalSymlinks(path);
  std::string resolved = real ? fp::Clean(*real) : path;
  const auto now = opts_.now ? opts_.now() : std::chrono::system_clock::now();
  {
    std::lock_guard lk(mu_);
    if (by_person) {
      forgotten_.erase(resolved);
    } else {
      if (forgotten_.contains(resolved)) return;
      if (auto it = recorded_.find(resolved); it != recorded_.end() && now - it->second < kRecordWindow) return;
      if (recorded_.size() >= kRecordedSweep) {
        std::erase_if(recorded_, [&](const auto& kv) { return now - kv.second >= kRecordWindow; });
      }
      if (recorded_.size() < kRecordedSweep) recorded_[resolved] = now;
    }
  }
  if (!recents_) return;
  recents::Entry e;
  e.id = DocumentID(resolved);
  e.path = resolved;
  e.identity = platform::DirIdentity(resolved);
  if (opts_.folder_of) e.folder_id = opts_.folder_of(resolved);
  e.how = std::string(how);
  if (auto known = recents_->Find(e.id); known && known->path == resolved && !known->identity.empty()) {
    e.identity = known->identity;
  }
  if (auto st = recents_->Touch(e, now); !st) {
    if (opts_.log) opts_.log(fmt::format("Could not record {} as recently opened: {}", resolved, st.error().message()));
  }
  // No publication of its own: the action that opened it asks for one, and
  // the watcher notices the rest.
}

std::optional<shellapi::Refusal> CoreState::Forget(const std::string& id) {
  const appcore::Facts f = Facts();
  const appcore::DocumentFact* row = nullptr;
  for (const appcore::DocumentFact& d : f.documents) {
    if (d.id == id) {
      row = &d;
      break;
    }
  }
  if (!row || !recents_) {
    shellapi::Refusal r = appcore::Refuse("no-such-document", opts_.os);
    r.subject_id = id;
    return r;
  }
  if (auto st = recents_->Forget(id); !st) {
    if (opts_.log) {
      opts_.log(fmt::format("Could not remove {} from the recently opened documents: {}", row->path,
                            st.error().message()));
    }
    return appcore::Refuse("failed", opts_.os);
  }
  std::lock_guard lk(mu_);
  forgotten_.insert(row->path);
  return std::nullopt;
}

std::set<std::string> CoreState::ForgottenPaths() const {
  std::lock_guard lk(mu_);
  return forgotten_;
}

std::vector<recents::Entry> CoreState::RecentEntries() const {
  if (!recents_) return {};
  return recents_->List();
}

appcore::Snapshot CoreState::Built() { return appcore::Build(Facts()); }

std::optional<shellapi::Refusal> CoreState::ReopenRefusal(const std::string& id) const {
  if (!recents_) return std::nullopt;
  auto entry = recents_->Find(id);
  struct stat st;
  if (!entry || ::stat(entry->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (opts_.opens_as_app && opts_.opens_as_app(entry->path)) return std::nullopt;
  if (platform::DirIdentity(entry->path) == entry->identity) return std::nullopt;
  shellapi::Refusal r = appcore::Refuse("needs-confirmation", opts_.os);
  r.subject_id = id;
  return r;
}

std::optional<recents::Entry> CoreState::Document(const std::string& id) const {
  if (!recents_) return std::nullopt;
  return recents_->Find(id);
}

}  // namespace fernwick::corestate
