#include "core/appcore/state.h"

#include "core/appcore/classes.h"
#include "core/appcore/refusals.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"

#include <sys/stat.h>

namespace fernwick::appcore {
namespace fp = base::filepath;
namespace {

// The action types the snapshot's "can" names, in sorted order.
constexpr std::string_view kActions[] = {"document.open",       "file.open",    "folder.merge", "folder.relink",
                                       "folder.stopTrusting", "folder.trust", "host.quit",    "readAccess.remove"};

std::string DrawEpoch() {
  std::string hex = base::RandomHex(8);
  return hex.size() == 16 ? hex : std::string(16, '0');
}

}  // namespace

State::State(Options opts) : opts_(std::move(opts)), epoch_(DrawEpoch()) {
  if (!opts_.config_dir.empty()) recents_ = recents::Store::Open(opts_.config_dir);
}

State::~State() { Stop(); }

void State::Stop() {
  {
    std::lock_guard lk(mu_);
    stopped_ = true;
    pending_ = false;
  }
  cv_.notify_all();
  if (publisher_.joinable()) publisher_.join();
}

std::string State::BuildJSON(uint64_t rev) const {
  using shellapi::AppendString;
  int port = opts_.port ? opts_.port() : 0;
  std::string out = fmt::format("{{\"v\":1,\"rev\":{},\"epoch\":", rev);
  AppendString(&out, epoch_);
  out += ",\"host\":{\"version\":";
  AppendString(&out, opts_.version);
  out += ",\"os\":";
  AppendString(&out, opts_.os);
  out += fmt::format(",\"port\":{},\"dashboardURL\":\"http://fernwick.localhost:{}/\",\"service\":\"\",\"stopped\":false,"
                     "\"can\":{{",
                     port, port);
  for (size_t i = 0; i < std::size(kActions); ++i) out += fmt::format("{}\"{}\":true", i ? "," : "", kActions[i]);
  out += "}},\"documents\":[";
  if (recents_) {
    bool first = true;
    for (const recents::Entry& e : recents_->List()) {
      if (!first) out.push_back(',');
      first = false;
      out += "{\"id\":";
      AppendString(&out, e.id);
      out += ",\"name\":";
      AppendString(&out, fp::Base(e.path));
      std::string place = fp::Dir(e.path);
      if (auto rel = fp::Rel(opts_.home, place); !opts_.home.empty() && rel && !base::HasPrefix(*rel, "..")) {
        place = *rel == "." ? "~" : "~/" + *rel;
      }
      out += ",\"place\":";
      AppendString(&out, place);
      out += ",\"folderID\":";
      if (e.folder_id.empty()) {
        out += "null";
      } else {
        AppendString(&out, e.folder_id);
      }
      struct stat st;
      bool missing = ::stat(e.path.c_str(), &st) != 0;
      out += ",\"url\":\"\",\"openNow\":false,\"openedAt\":";
      AppendString(&out, base::FormatRFC3339Nano(e.opened_at));
      out += fmt::format(",\"fileMissing\":{},\"versionsKept\":0}}", missing ? "true" : "false");
    }
  }
  out += "],\"folders\":[],\"programs\":[],\"readAccess\":[";
  if (opts_.read_access) {
    bool first = true;
    for (const ReadAccess& row : opts_.read_access()) {
      if (!first) out.push_back(',');
      first = false;
      out += "{\"id\":";
      AppendString(&out, row.id);
      out += ",\"folder\":";
      AppendString(&out, row.folder);
      std::string place = row.folder;
      if (!opts_.home.empty() && place == opts_.home) {
        place = "~";
      } else if (!opts_.home.empty() && base::HasPrefix(place, opts_.home + "/")) {
        place = "~" + place.substr(opts_.home.size());
      }
      out += ",\"place\":";
      AppendString(&out, place);
      out += ",\"pages\":[";
      for (size_t i = 0; i < row.pages.size(); i++) {
        if (i) out.push_back(',');
        AppendString(&out, row.pages[i]);
      }
      out += "]}";
    }
  }
  out += "],\"requests\":[],\"waiting\":[],\"installedApps\":[],\"runningNow\":[],\"pageGrants\":[]}";
  return out;
}

shellapi::SnapshotView State::Snapshot() {
  uint64_t rev = rev_.load();
  return {rev, BuildJSON(rev)};
}

void State::Changed() {
  std::lock_guard lk(mu_);
  if (stopped_ || pending_) return;
  pending_ = true;
  if (!publisher_.joinable()) publisher_ = std::thread([this] { Publisher(); });
  cv_.notify_all();
}

void State::Publisher() {
  std::unique_lock lk(mu_);
  while (!stopped_) {
    cv_.wait(lk, [&] { return stopped_ || pending_; });
    if (stopped_) return;
    if (cv_.wait_for(lk, kPublishDelay, [&] { return stopped_; })) return;
    pending_ = false;
    std::vector<std::shared_ptr<shellapi::Inbox>> subs;
    for (const auto& [id, inbox] : subs_) subs.push_back(inbox);
    lk.unlock();
    uint64_t rev = ++rev_;
    shellapi::SnapshotView view{rev, BuildJSON(rev)};
    for (const auto& inbox : subs) inbox->PutSnapshot(view);
    lk.lock();
  }
}

std::function<void()> State::Subscribe(std::shared_ptr<shellapi::Inbox> inbox) {
  std::lock_guard lk(mu_);
  uint64_t id = next_sub_++;
  subs_.emplace(id, std::move(inbox));
  return [this, id] {
    std::lock_guard lk(mu_);
    subs_.erase(id);
  };
}

std::optional<shellapi::Outcome> State::Answer(const std::string& id) {
  bool running;
  shellapi::Outcome o;
  {
    std::lock_guard lk(mu_);
    auto it = answers_.find(id);
    if (it == answers_.end()) return std::nullopt;
    running = it->second.running;
    if (!running) o = it->second.outcome;
  }
  if (running) o = {Snapshot(), Refuse("still-running", opts_.os)};
  return o;
}

shellapi::Outcome State::Do(const base::Context& ctx, int caller, const shellapi::Action& action) {
  if (auto known = Answer(action.id)) return *known;
  {
    std::lock_guard lk(mu_);
    // Another request may have reserved the id meanwhile.
    if (answers_.contains(action.id)) return {Snapshot(), Refuse("still-running", opts_.os)};
    answers_.emplace(action.id, Remembered{});
    answer_order_.push_back(action.id);
    while (answer_order_.size() > kRememberedAnswers) {
      answers_.erase(answer_order_.front());
      answer_order_.pop_front();
    }
  }
  std::optional<shellapi::Refusal> refusal;
  auto answer = [&](shellapi::Refusal r) {
    if (r.text.empty()) r.text = RefusalMessage(r, opts_.os);
    shellapi::Outcome o{Snapshot(), std::move(r)};
    std::lock_guard lk(mu_);
    if (auto it = answers_.find(action.id); it != answers_.end()) it->second = {o, false};
    return o;
  };
  if (caller == kCallerDashboard) {
    // The dashboard never runs what grants power as sent: a few actions run
    // as the tray's, the others wait for the person's own confirmation.
    DirectGrant direct = opts_.dashboard_direct ? opts_.dashboard_direct(action) : DirectGrant{};
    if (direct.handled && direct.refusal) return answer(*direct.refusal);
    if (direct.handled) {
      caller = kCallerTray;
    } else if (ClassOf(action.type, action.args) == kClassGrants) {
      return answer(opts_.dashboard_grant ? opts_.dashboard_grant(action)
                                          : Refuse("needs-confirmation", opts_.os));
    }
  }
  if (caller != kCallerShell && (action.type == "document.recover" || action.type == "update.prepared")) {
    return answer(Refuse("needs-confirmation", opts_.os));
  }
  auto effects = Plan(action, opts_.os, opts_.port ? opts_.port() : 0,
                      opts_.read_access ? opts_.read_access() : std::vector<ReadAccess>{},
                      opts_.folders ? opts_.folders() : std::vector<FolderFact>{});
  if (!effects) {
    refusal = effects.error();
  } else {
    for (const Effect& e : *effects) {
      refusal = opts_.run ? opts_.run(ctx, e) : std::optional(Refuse("not-yet", opts_.os));
      if (refusal) break;
    }
  }
  if (refusal && refusal->text.empty()) refusal->text = RefusalMessage(*refusal, opts_.os);
  shellapi::Outcome o{Snapshot(), refusal};
  std::lock_guard lk(mu_);
  if (auto it = answers_.find(action.id); it != answers_.end()) it->second = {o, false};
  return o;
}

std::vector<std::string> State::RecentPaths() const {
  std::vector<std::string> out;
  if (!recents_) return out;
  for (const recents::Entry& e : recents_->List()) out.push_back(e.path);
  return out;
}

void State::NoteOpen(const std::string& path, std::string_view how, bool by_person) {
  if (!recents_) return;
  auto real = fp::EvalSymlinks(path);
  std::string resolved = real ? fp::Clean(*real) : path;
  auto now = std::chrono::system_clock::now();
  if (!by_person) {
    for (const recents::Entry& e : recents_->List()) {
      if (e.path == resolved && now - e.opened_at < std::chrono::seconds(60)) return;
    }
  }
  recents::Entry e;
  e.id = base::Sha256Hex(resolved).substr(0, 16);
  e.path = resolved;
  e.how = std::string(how);
  if (auto st = recents_->Touch(e, now); !st) {
    if (opts_.log) opts_.log(fmt::format("Could not record {} as recently opened: {}", resolved, st.error().message()));
    return;
  }
  Changed();
}

MenuFacts State::Menu() const {
  MenuFacts m{.version = opts_.version, .os = opts_.os};
  if (recents_) {
    for (const recents::Entry& e : recents_->List()) m.documents.push_back({e.id, fp::Base(e.path)});
  }
  return m;
}

std::optional<recents::Entry> State::Document(const std::string& id) const {
  if (!recents_) return std::nullopt;
  return recents_->Find(id);
}

}  // namespace fernwick::appcore
