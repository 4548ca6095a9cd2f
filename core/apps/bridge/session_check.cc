// The power check of a window's call and the approval of changed code.
#include <algorithm>

#include "core/apps/bridge/script_hosts.h"
#include "core/apps/bridge/errors.h"
#include "core/apps/bridge/session.h"
#include "core/apps/host/host.h"
#include "core/apps/powers/judge.h"
#include "core/apps/snapshots/compare.h"
#include "core/apps/store/store.h"
#include "core/system/platform/download_mark.h"
#include "core/trust/network_reach/netlimit.h"
#include "lib/base/filepath.h"

namespace fernwick::appbridge {

namespace {

constexpr int kCheckTries = 3;
constexpr std::string_view kCodeChangeTopic = "code-change";

bool Has(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

DiskCode AppSession::DiskCodeOf(const std::string& path) const { return bridge_.disk_codes_.Of(path, false); }

std::optional<DiskCode> AppSession::KnownDiskCodeOf(const std::string& path, base::StillLook* look) const {
  return bridge_.disk_codes_.Known(path, look);
}

std::pair<pageapps::Input, std::string> AppSession::Input(const std::string& power, const std::string& scope,
                                                          const pageapps::Record& r) {
  const pageapps::Loaded loaded = Loaded();
  const Env& e = env();
  pageapps::Input in;
  in.App = r;
  in.Power = power;
  in.Scope = scope;
  if (e.host && e.host->stores().grants) in.Rows = e.host->stores().grants->Rows(r.id);
  const std::string canonical = e.canonical ? e.canonical(r.document_path) : r.document_path;
  in.Shared = e.shared_on && e.shared_on(canonical);
  in.DangerApps = e.danger_on && e.danger_on();
  in.Can = loaded.Can;
  in.Unpinned = loaded.Unpinned;
  in.Hash = loaded.Hash;
  DiskCode disk = DiskCodeOf(r.document_path);
  if (!disk.hash.empty() && ((in.Own() && !in.Shared) || r.code.IsAccepted(disk.hash))) {
    // A declaration edited on disk adds or removes ordinary powers at once,
    // but never full access without a reload of a page declaring it.
    const bool loaded_full = Has(loaded.Can, "full-access");
    in.Can.clear();
    for (std::string& p : disk.can) {
      if (p != "full-access" || loaded_full) in.Can.push_back(std::move(p));
    }
  }
  return {std::move(in), std::move(disk.hash)};
}

void AppSession::NoteDiskCode(const std::string& hash, const pageapps::Record& r) {
  const Env& e = env();
  if (!e.host || !e.host->stores().apps) return;
  const std::string canonical = e.canonical ? e.canonical(r.document_path) : r.document_path;
  const std::string mark = platform::MarkDigest(canonical).value_or("");
  pageapps::Reach reach;
  if (r.owner != pageapps::kYours) {
    DiskCode disk = bridge_.disk_codes_.Of(r.document_path, true);
    if (!disk.bytes.empty()) reach = netlimit::Reach(disk.bytes);
  }
  const bool shared = e.shared_on && e.shared_on(canonical);
  (void)e.host->stores().apps->OutsideEdit(r.id, hash, mark, shared, reach);
}

CheckResult AppSession::Check(const CallContext& cc, const std::string& power, const std::string& scope) {
  for (int i = 0; i < kCheckTries; ++i) {
    if (auto r = CheckOnce(cc, power, scope)) return std::move(*r);
  }
  return CheckResult::Refused(std::string(kCodeChanged), "", true);
}

std::optional<CheckResult> AppSession::CheckOnce(const CallContext& cc, const std::string& power,
                                                 const std::string& scope) {
  const Env& e = env();
  std::optional<pageapps::Record> r = e.host ? e.host->Get(id_) : std::nullopt;
  if (!r) return CheckResult::Refused(std::string(kRevoked));
  auto [in, disk] = Input(power, scope, *r);
  if (r->owner == pageapps::kYours && !disk.empty() && !r->code.IsAccepted(disk)) {
    // The person's own document was edited outside the core: the edit is
    // recorded before the call is decided.
    NoteDiskCode(disk, *r);
    if (auto again = e.host->Get(id_)) {
      r = std::move(again);
      in.App = *r;
    }
  }
  const pageapps::Judgment j = pageapps::Judge(disk, in);
  switch (j.action) {
    case pageapps::Judgment::Proceed:
    case pageapps::Judgment::AskPerson: {
      CheckResult out;
      out.kind = j.action == pageapps::Judgment::Proceed ? CheckResult::kAllow : CheckResult::kAsk;
      out.record = std::move(*r);
      out.input = std::move(in);
      out.disk = std::move(disk);
      out.verdict = j.Verdict;
      return out;
    }
    case pageapps::Judgment::Fail:
      return CheckResult::Refused(j.Code, j.Verdict.detail, j.Code == kCodeChanged && in.Hash.empty());
    case pageapps::Judgment::CodeQuestion:
      return CodeChange(cc, *r, in, j.Accepted, j.Changed);
    case pageapps::Judgment::Stale:
      return CheckResult::Refused(std::string(kCodeChanged), "", true);
  }
  return std::nullopt;
}

void AppSession::Refuse(const CallContext& cc, AppCall& call, const CheckResult& r) {
  // A call a new load or the close took out is stopped even before its own
  // cancel comes: the old load's calls are cancelled one by one, and a
  // refusal its question's end caused (the topic quieted) is not the
  // person's answer to this call.
  bool current = false;
  {
    std::lock_guard lock(mu_);
    auto it = calls_.find(call.id);
    current = it != calls_.end() && it->second.get() == &call;
  }
  if (cc.ctx.Done() || !current) return Stopped(call);
  if (r.reload) {
    {
      std::lock_guard lock(mu_);
      picks_.clear();
    }
    PushReload();
  }
  FailWith(call.id, r.code, "", r.detail);
}

std::optional<CheckResult> AppSession::CodeChange(const CallContext& cc, const pageapps::Record& r,
                                                  const pageapps::Input& in, const std::string& accepted,
                                                  bool changed) {
  const Env& e = env();
  if (!cc.user && bridge_.IsQuiet(id_, std::string(kCodeChangeTopic))) {
    return CheckResult::Refused(std::string(kDismissed));
  }
  const std::string target = r.code.pending.empty() ? in.Hash : r.code.pending;
  DiskCode disk = bridge_.disk_codes_.Of(r.document_path, true);
  if (disk.hash.empty() || disk.hash != target) {
    // The page runs code no longer on disk, or the disk moved on from the
    // code that waits.
    if (r.code.pending.empty()) return CheckResult::Refused(std::string(kCodeChanged), "", true);
    if (!disk.hash.empty()) NoteDiskCode(disk.hash, r);
    return std::nullopt;
  }
  auto snap = pageapps::TakeSnapshot(disk.bytes, target, disk.can);
  if (!snap) return CheckResult::Refused(std::string(kIOError));
  std::optional<pageapps::Snapshot> prior =
      pageapps::LoadPriorSnapshot(e.config_dir, id_, accepted, r.code.accepted);
  std::vector<std::string> held;
  for (const pageapps::Grant& g : in.Rows) {
    if (g.answer == pageapps::kAllow && !Has(held, g.power)) held.push_back(g.power);
  }
  pageapps::Change change = pageapps::Compare(prior.value_or(pageapps::Snapshot{}), prior.has_value(), *snap, held);
  pageapps::Reach reach;
  confirm::Ask q;
  if (r.owner != pageapps::kYours) {
    reach = netlimit::Reach(disk.bytes);
    for (const std::string& origin : *reach) {
      if (!Has(r.code.reach, origin)) q.addresses.push_back(origin);
    }
  }
  q.kind = "appCodeChange";
  q.scope = std::string(kCodeChangeTopic);
  q.origin = r.owner == pageapps::kYours ? "mine" : "unknown";
  q.owner = r.owner;
  q.loads = ScriptHosts(in.Unpinned);
  q.code_change = std::make_shared<const pageapps::Change>(std::move(change));
  q.answers = {"deny", "allow"};
  if (changed) {
    // The window runs code that is gone: what it runs and shows outside the
    // window stops before the person is asked about the new code.
    for (const PartHooks& p : bridge_.Parts()) {
      if (p.code_change) p.code_change(*this);
    }
    DropOutsideWindow();
  }
  const Answer answer = Ask(cc, {}, r, std::move(q));
  std::optional<pageapps::Record> now = e.host->Get(id_);
  if (!now) return CheckResult::Refused(std::string(kRevoked));
  const std::string current = now->code.pending.empty() ? Loaded().Hash : now->code.pending;
  const DiskCode disk_now = DiskCodeOf(now->document_path);
  if (current != target || disk_now.hash != target || now->owner != r.owner) {
    // Something moved while the question was open: its answer is not used.
    if (!now->code.pending.empty() && !disk_now.hash.empty() && disk_now.hash != now->code.pending) {
      NoteDiskCode(disk_now.hash, *now);
    }
    return std::nullopt;
  }
  if (answer.choice != "allow") return CheckResult::Refused(std::string(kDismissed));
  const std::string canonical = e.canonical ? e.canonical(now->document_path) : now->document_path;
  const std::string mark = platform::MarkDigest(canonical).value_or("");
  if (auto st = e.host->stores().apps->AcceptCode(id_, target, mark, reach); !st) {
    return CheckResult::Refused(std::string(kIOError));
  }
  if (e.reconcile_service) {
    if (auto fresh = e.host->Get(id_)) e.reconcile_service(*fresh);
  }
  if (e.save_snapshot) e.save_snapshot(id_, *snap);
  if (e.log_app) {
    pageapps::Activity entry;
    entry.kind = "code-change";
    entry.code = target;
    e.log_app(id_, std::move(entry));
  }
  if (e.changed) e.changed();
  if (changed) return CheckResult::Refused(std::string(kCodeChanged), "", true);
  return std::nullopt;
}

void AppSession::Use(AppCall& call, const std::string& power) {
  const Env& e = env();
  std::optional<pageapps::Record> r = e.host ? e.host->Get(id_) : std::nullopt;
  if (!r) return Fail(call.id, kRevoked);
  if (power == "app") {
    json::Object doc{{"id", json::Value("document")},
                     {"name", json::Value(std::string(base::filepath::Base(r->document_path)))}};
    json::Object value{{"platform", json::Value("linux")}, {"document", json::Value(std::move(doc))}};
    return Ok(call.id, json::Value(std::move(value)));
  }
  if (Loaded().Hash.empty()) {
    PushReload();
    return Fail(call.id, kCodeChanged);
  }
  auto [in, disk] = Input(power, "", *r);
  const pageapps::PowerVerdict v = pageapps::Decide(in);
  if (v.kind == pageapps::PowerVerdict::Refused) return FailWith(call.id, v.reason, "", v.detail);
  Ok(call.id, json::Value(json::Object{}));
}

}  // namespace fernwick::appbridge
