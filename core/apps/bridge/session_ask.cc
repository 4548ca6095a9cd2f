// Questions of app windows: the app's one slot, quiet topics and the power
// question of the small powers.
#include "core/apps/bridge/errors.h"
#include "core/apps/bridge/script_hosts.h"
#include "core/apps/bridge/session.h"
#include "core/apps/host/host.h"
#include "core/apps/snapshots/snapshot.h"
#include "core/apps/store/grants.h"
#include "core/shell/planner/tables.h"

namespace fernwick::appbridge {

namespace {

bool Passed(std::string_view choice) {
  return choice == "allow" || choice == "never" || choice == "fix-scripts" || choice == "allow-follow";
}

}  // namespace

Answer AppSession::Ask(const CallContext& cc, const std::vector<std::function<bool()>>& prechecks,
                       const pageapps::Record& r, confirm::Ask q) {
  Slot& slot = bridge_.AskSlot(id_);
  if (!slot.Take(cc.ctx)) return Answer{"deny", ""};
  for (const auto& pre : prechecks) {
    if (pre && !pre()) {
      slot.Free();
      return Answer{};
    }
  }
  if (!cc.user && bridge_.IsQuiet(id_, q.scope)) {
    slot.Free();
    return Answer{"deny", ""};
  }
  q.document = r.document_path;
  q.program = id_;
  q.detail = r.name;
  if (q.answers.empty()) {
    for (std::string_view a : appcore::OfferedAnswers(q.kind)) q.answers.emplace_back(a);
  }
  q.raise = true;
  const std::string topic = q.scope;
  confirm::Reply reply{"deny"};
  if (env().questions) {
    if (auto got = env().questions->Ask(cc.ctx, q)) reply = std::move(*got);
    if (!reply.id.empty()) env().questions->Close(reply.id);
  }
  if (!Passed(reply.choice)) {
    bridge_.QuietFor(id_, topic, kQuietAfterDeny);
    slot.Free();
    return Answer{"deny", ""};
  }
  slot.Free();
  return Answer{std::move(reply.choice), std::move(reply.text)};
}

std::function<void()> AppSession::LockSmallAsk(const std::string& power, const std::string& scope) {
  std::shared_ptr<std::mutex> m;
  {
    std::lock_guard lock(mu_);
    std::string key = power;
    key.push_back('\0');
    key += scope;
    auto& slot = small_asks_[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    m = slot;
  }
  m->lock();
  return [m] { m->unlock(); };
}

CheckResult AppSession::AskSmallPower(const CallContext& cc, const CheckResult& asked, const PowerRequest& req) {
  (void)asked;
  auto unlock = LockSmallAsk(req.power, req.scope);
  struct Unlock {
    std::function<void()> fn;
    ~Unlock() { fn(); }
  } unlocked{std::move(unlock)};
  CheckResult again = Check(cc, req.power, req.scope);
  if (again.kind != CheckResult::kAsk) return again;
  const Env& e = env();
  const pageapps::Record& r = again.record;
  const std::string code = Loaded().Hash;
  confirm::Ask q;
  q.kind = "appPower";
  q.scope = req.power;
  q.power = req.power;
  q.target = req.label;
  q.origin = r.owner == pageapps::kYours ? "mine" : "unknown";
  q.owner = r.owner;
  q.loads = ScriptHosts(again.input.Unpinned);
  if (req.scope == "keep-running") q.action = "keep-running";
  const Answer answer = Ask(cc, {}, r, std::move(q));
  pageapps::Grants* grants = e.host ? e.host->stores().grants.get() : nullptr;
  if (answer.choice == "allow") {
    DiskCode disk = bridge_.disk_codes_.Of(r.document_path, true);
    if (r.owner != pageapps::kYours && !disk.hash.empty() && disk.hash != code) {
      return CheckResult::Refused(std::string(kCodeChanged), "", true);
    }
    if (!grants || !grants->Answer(r, req.power, req.scope, "allow", false, code)) {
      return CheckResult::Refused(std::string(kIOError));
    }
    if (!disk.bytes.empty() && !disk.hash.empty()) {
      if (auto snap = pageapps::TakeSnapshot(disk.bytes, disk.hash, disk.can); snap && e.save_snapshot) {
        e.save_snapshot(id_, *snap);
      }
    }
    if (e.log_app) {
      pageapps::Activity entry;
      entry.kind = "grant";
      entry.power = req.power;
      entry.code = code;
      e.log_app(id_, std::move(entry));
    }
    if (e.changed) e.changed();
    CheckResult out;
    out.kind = CheckResult::kAllow;
    out.record = again.record;
    out.input = again.input;
    out.verdict = again.verdict;
    return out;
  }
  if (answer.choice == "never") {
    if (grants) (void)grants->Answer(r, req.power, "", "never", false, "");
    if (e.log_app) {
      pageapps::Activity entry;
      entry.kind = "never";
      entry.power = req.power;
      e.log_app(id_, std::move(entry));
    }
    if (req.power == "shortcuts" || req.power == "menu-bar" || req.power == "always-on-top") {
      RevokeExcept({req.power}, false, {}, cc.call_id);
    }
    if (e.changed) e.changed();
    return CheckResult::Refused(std::string(kNever));
  }
  return CheckResult::Refused(std::string(kDismissed));
}

}  // namespace fernwick::appbridge
