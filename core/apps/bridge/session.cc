#include "core/apps/bridge/session.h"

#include <signal.h>

#include <algorithm>
#include <thread>

#include "core/apps/bridge/errors.h"
#include "core/apps/host/host.h"
#include "lib/json/writer.h"

namespace fernwick::appbridge {

namespace {

bool Listed(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool Under(std::string_view path, std::string_view root) {
  if (root.empty() || !path.starts_with(root)) return false;
  return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

// A refusal of call_id with the code's sentence when message is "".
pageapps::Frame Refusal(const std::string& call_id, std::string_view code, std::string message, std::string url) {
  pageapps::Frame r;
  r.type = "reply";
  r.id = call_id;
  r.code = std::string(code);
  r.message = message.empty() ? std::string(ErrorMessage(code)) : std::move(message);
  r.url = std::move(url);
  return r;
}

}  // namespace

AppSession::AppSession(Bridge& bridge, std::string id, int64_t pid, pageapps::SendFn send)
    : bridge_(bridge),
      id_(std::move(id)),
      pid_(pid),
      send_(std::move(send)),
      gone_(base::WithCancel(base::Background())) {}

AppSession::~AppSession() { gone_.Cancel(); }

std::string AppSession::Load() const {
  std::lock_guard lock(mu_);
  return load_;
}

pageapps::Loaded AppSession::Loaded() const {
  std::lock_guard lock(mu_);
  return loaded_;
}

void AppSession::LoadedMovedTo(const std::string& path) {
  std::lock_guard lock(mu_);
  if (!loaded_.Path.empty()) loaded_.Path = path;
}

base::Context AppSession::ClosedSignal() const { return gone_; }

bool AppSession::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void AppSession::Frame(const pageapps::Frame& f) {
  if (f.type == "call") return StartCall(f);
  if (f.type == "page") return PageFrame(f);
  if (f.type == "cancel") {
    std::shared_ptr<AppCall> call;
    {
      std::lock_guard lock(mu_);
      auto it = calls_.find(f.id);
      if (it != calls_.end()) call = it->second;
    }
    if (call) call->ctx.Cancel();
    return;
  }
  if (FrameHandler h = bridge_.FrameHandlerOf(f.type)) h(*this, f);
}

void AppSession::PageFrame(const pageapps::Frame& f) {
  std::optional<pageapps::Loaded> claimed;
  const Env& e = env();
  if (!f.served.empty() && e.host != nullptr) {
    if (auto r = e.host->Get(id_)) {
      const std::string path = e.canonical ? e.canonical(r->document_path) : r->document_path;
      claimed = e.claim_served ? e.claim_served(f.served, path) : e.host->ClaimServed(f.served, path);
    }
  }
  StartLoad(f.id, std::move(claimed));
}

void AppSession::StartLoad(const std::string& load, std::optional<pageapps::Loaded> loaded) {
  std::map<std::string, std::shared_ptr<AppCall>> old;
  {
    std::lock_guard lock(mu_);
    old.swap(calls_);
    load_ = load;
    loaded_ = loaded ? std::move(*loaded) : pageapps::Loaded{};
    picks_.clear();
  }
  for (const PartHooks& p : bridge_.Parts()) {
    if (p.load) p.load(*this);
  }
  for (auto& [id, call] : old) call->ctx.Cancel();
}

void AppSession::StartCall(const pageapps::Frame& f) {
  auto call = std::make_shared<AppCall>();
  {
    std::lock_guard lock(mu_);
    if (closed_ || load_.empty()) return;
    if (f.id.size() <= load_.size() || !f.id.starts_with(load_) || f.id[load_.size()] != '.') return;
    if (calls_.contains(f.id) || calls_.size() >= kMaxCallsPerWindow) {
      call.reset();
    } else {
      call->id = f.id;
      call->power = f.power;
      call->method = f.method;
      call->ctx = base::WithCancel(base::Background());
      calls_[f.id] = call;
    }
  }
  if (!call) return Busy(f.id);
  CallContext cc{call->ctx, f.user, f.id};
  // A call that can be answered without waiting is answered here, on the
  // reader: no task is woken to take it up.
  if (NowHandler now = bridge_.NowHandlerOf(call->power); now && (!env().apps_on || env().apps_on())) {
    if (now(*this, cc, call, f)) return;
  }
  auto self = shared_from_this();
  auto task = [self, call, cc, frame = f] {
    self->Dispatch(cc, *call, frame);
    call->ctx.Cancel();
    std::lock_guard lock(self->mu_);
    auto it = self->calls_.find(call->id);
    if (it != self->calls_.end() && it->second == call) self->calls_.erase(it);
  };
  if (!bridge_.Go(std::move(task))) {
    {
      std::lock_guard lock(mu_);
      auto it = calls_.find(f.id);
      if (it != calls_.end() && it->second == call) calls_.erase(it);
    }
    call->ctx.Cancel();
    Busy(f.id);
  }
}

void AppSession::Dispatch(const CallContext& cc, AppCall& call, const pageapps::Frame& f) {
  if (call.power != "app" && env().apps_on && !env().apps_on()) {
    return FailWith(call.id, kUnavailable, std::string(kAppsOffMessage));
  }
  Handler h = bridge_.HandlerOf(call.power);
  if (!h) return Fail(call.id, kUnavailable);
  h(*this, cc, call, f);
}

void AppSession::Close() {
  bool was = false;
  std::map<std::string, std::shared_ptr<AppCall>> calls;
  {
    std::lock_guard lock(mu_);
    was = closed_;
    closed_ = true;
    calls.swap(calls_);
    picks_.clear();
  }
  if (!was) gone_.Cancel();
  for (auto& [id, call] : calls) call->ctx.Cancel();
  if (was) return;
  for (const PartHooks& p : bridge_.Parts()) {
    if (p.close) p.close(*this);
  }
  if (env().flush_counts) env().flush_counts(id_);
  bridge_.Forget(id_, this);
  if (sweep_) {
    auto self = shared_from_this();
    (void)bridge_.Go([self] { self->SweepAfterLauncher(); });
  }
}

void AppSession::SweepAfterLauncher() {
  // The launcher's tree is swept once the launcher itself has ended; one
  // that lives on for about 2 seconds is left alone.
  for (int i = 0; i < 20; ++i) {
    if (!procsweep::Alive(static_cast<pid_t>(pid_))) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      sweep_->Sweep({}, 2, std::chrono::milliseconds(100));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool AppSession::Send(const pageapps::Frame& f) { return send_ && send_(f); }

void AppSession::Last(const pageapps::Frame& reply) {
  // The id is free before the page can read the answer: a page that calls
  // again under the same id at once is taken, not told "busy".
  {
    std::lock_guard lock(mu_);
    calls_.erase(reply.id);
  }
  Send(reply);
}

void AppSession::Busy(const std::string& call_id) {
  // The id may be another call's, still in flight: it stays taken.
  Send(Refusal(call_id, kBusy, "", ""));
}

void AppSession::Ok(const std::string& call_id, const json::Value& value) {
  auto text = json::Write(value);
  if (!text) return Fail(call_id, kIOError);
  OkJSON(call_id, std::move(*text));
}

void AppSession::OkJSON(const std::string& call_id, std::string value_json) {
  pageapps::Frame r;
  r.type = "reply";
  r.id = call_id;
  r.ok = true;
  r.value = std::move(value_json);
  Last(r);
}

void AppSession::Native(const std::string& call_id) {
  pageapps::Frame r;
  r.type = "reply";
  r.id = call_id;
  r.ok = true;
  r.native = true;
  Last(r);
}

void AppSession::Fail(const std::string& call_id, std::string_view code) { FailWith(call_id, code, ""); }

void AppSession::FailWith(const std::string& call_id, std::string_view code, std::string message, std::string url) {
  Last(Refusal(call_id, code, std::move(message), std::move(url)));
}

void AppSession::Stopped(const AppCall& call) {
  bool revoked = false;
  {
    std::lock_guard lock(mu_);
    revoked = call.revoked;
  }
  Fail(call.id, revoked ? kRevoked : kStopped);
}

void AppSession::Event(const std::string& call_id, std::string name, std::string data_json, bool follows) {
  pageapps::Frame e;
  e.type = "event";
  e.id = call_id;
  e.name = std::move(name);
  e.data = std::move(data_json);
  e.follows = follows;
  Send(e);
}

void AppSession::PushReload() {
  {
    std::lock_guard lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    if (last_reload_ && now - *last_reload_ < kReloadEvery) return;
    last_reload_ = now;
  }
  Push("reload");
}

void AppSession::Push(std::string name, std::vector<std::string> powers) {
  pageapps::Frame p;
  p.type = "push";
  p.name = std::move(name);
  p.powers = std::move(powers);
  Send(p);
}

void AppSession::Revoke(const std::vector<std::string>& powers, bool all_picks, const std::vector<std::string>& roots) {
  RevokeExcept(powers, all_picks, roots, "");
}

void AppSession::RevokeExcept(const std::vector<std::string>& powers, bool all_picks,
                              const std::vector<std::string>& roots, const std::string& except) {
  std::vector<base::Context> cancel;
  const bool full = Listed(powers, "full-access");
  {
    std::lock_guard lock(mu_);
    std::vector<std::string> gone_roots;
    for (auto it = picks_.begin(); it != picks_.end();) {
      if (all_picks || Listed(roots, it->first)) {
        gone_roots.push_back(it->second.path);
        it = picks_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [id, call] : calls_) {
      if (!except.empty() && id == except) continue;
      bool hit = Listed(powers, call->power) || (full && call->full_access);
      if (!hit && call->power == "files") {
        for (const std::string& read : call->reads) {
          for (const std::string& root : gone_roots) hit = hit || Under(read, root);
        }
      }
      if (hit) {
        call->revoked = true;
        cancel.push_back(call->ctx);
      }
    }
  }
  for (const PartHooks& p : bridge_.Parts()) {
    if (p.revoke) p.revoke(*this, powers);
  }
  for (const base::Context& c : cancel) c.Cancel();
  Push("revoke", powers);
}

void AppSession::DropOutsideWindow() {
  for (const PartHooks& p : bridge_.Parts()) {
    if (p.outside_window) p.outside_window(*this);
  }
  Push("revoke", {"shortcuts", "menu-bar", "always-on-top"});
}

}  // namespace fernwick::appbridge
