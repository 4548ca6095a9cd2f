#include "core/apps/app_files/full_access.h"

#include "core/apps/app_files/command_line.h"
#include "core/apps/app_files/file_args.h"
#include "core/apps/bridge/errors.h"
#include "core/apps/host/host.h"
#include "core/apps/snapshots/compare.h"
#include "core/apps/snapshots/snapshot.h"
#include "core/apps/store/activity.h"
#include "core/trust/questions/registry.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::appfiles {

using appbridge::AppCall;
using appbridge::AppSession;
using appbridge::CallContext;
using appbridge::CheckResult;

namespace {

constexpr std::string_view kFullAccess = "full-access";
constexpr int kGatePasses = 3;

// The snapshot of the code the window loaded: the one stored for its hash,
// else the document's, when it still holds that code.
std::optional<pageapps::Snapshot> LoadedCode(AppSession& s, const std::string& hash, const pageapps::Record& r) {
  if (hash.empty()) return std::nullopt;
  if (auto stored = pageapps::LoadSnapshot(s.env().config_dir, r.id, hash)) return stored;
  const appbridge::DiskCode disk = s.DiskCodeOf(r.document_path);
  if (disk.hash != hash) return std::nullopt;
  auto page = base::ReadFile(r.document_path);
  if (!page) return std::nullopt;
  auto snap = pageapps::TakeSnapshot(*page, hash, disk.can);
  if (!snap) return std::nullopt;
  return std::move(*snap);
}

struct Asked {
  bool again = false;
  CheckResult verdict;
};

Asked AskFullAccess(AppSession& s, const CallContext& cc, const std::string& action, const std::string& target,
                    const CheckResult& asking) {
  const appbridge::Env& e = s.env();
  const pageapps::Record& before = asking.record;
  confirm::Ask q;
  q.kind = "appFullAccess";
  q.scope = std::string(kFullAccess);
  q.power = std::string(kFullAccess);
  q.origin = before.owner == pageapps::kYours ? "mine" : "unknown";
  q.owner = before.owner;
  q.action = action;
  q.target = target;
  q.typed = asking.verdict.kind == pageapps::PowerVerdict::AskTyped;
  q.answers = {"deny", "never", "allow"};
  q.service = before.IsService();
  const std::string hash = s.Loaded().Hash;
  std::optional<pageapps::Snapshot> snap = LoadedCode(s, hash, before);
  if (snap) q.code_change = std::make_shared<pageapps::Change>(pageapps::Compare({}, false, *snap, {}));
  const bool typed = q.typed;
  const appbridge::Answer answer = s.Ask(cc, {}, before, std::move(q));

  std::optional<pageapps::Record> now = e.host ? e.host->Get(s.id()) : std::nullopt;
  if (!now) return {false, CheckResult::Refused(std::string(appbridge::kRevoked))};
  if (now->owner != before.owner || now->claimed != before.claimed) return {true, {}};
  pageapps::Grants* grants = e.host->stores().grants.get();
  if (answer.choice == "allow") {
    if (typed && base::TrimSpace(answer.text) != confirm::kTypedWords)
      return {false, CheckResult::Refused(std::string(appbridge::kDismissed))};
    if (!grants || !grants->Answer(*now, std::string(kFullAccess), "", "allow", typed, hash))
      return {false, CheckResult::Refused(std::string(appbridge::kIOError))};
    if (snap && e.save_snapshot) e.save_snapshot(s.id(), *snap);
    pageapps::Activity entry;
    entry.kind = "grant";
    entry.power = std::string(kFullAccess);
    entry.code = hash;
    entry.typed = typed;
    if (e.log_app) e.log_app(s.id(), std::move(entry));
    if (e.changed) e.changed();
    return {true, {}};
  }
  if (answer.choice == "never") {
    if (grants) (void)grants->Answer(*now, std::string(kFullAccess), "", "never", false, "");
    pageapps::Activity entry;
    entry.kind = "never";
    entry.power = std::string(kFullAccess);
    entry.code = hash;
    if (e.log_app) e.log_app(s.id(), std::move(entry));
    if (e.changed) e.changed();
    return {false, CheckResult::Refused(std::string(appbridge::kNever))};
  }
  return {false, CheckResult::Refused(std::string(appbridge::kDismissed))};
}

}  // namespace

CheckResult FullAccessGate(AppSession& s, const CallContext& cc, const std::string& action,
                           const std::string& target) {
  for (int pass = 0; pass < kGatePasses; ++pass) {
    CheckResult r = s.Check(cc, std::string(kFullAccess), "");
    if (r.kind != CheckResult::kAsk) return r;
    Asked asked = AskFullAccess(s, cc, action, target, r);
    if (!asked.again) return asked.verdict;
  }
  return CheckResult::Refused(std::string(appbridge::kDismissed));
}

void FullAccessCall(const Hooks& hooks, AppSession& s, const CallContext& cc, AppCall& call,
                    const pageapps::Frame& f) {
  if (call.method == "use") return s.Use(call, std::string(kFullAccess));
  const appbridge::Env& e = s.env();
  std::optional<pageapps::Record> record = e.host ? e.host->Get(s.id()) : std::nullopt;
  if (!record) return s.Fail(call.id, appbridge::kRevoked);
  std::optional<RunCall> run;
  FileCheck file;
  std::string action, target;
  if (call.method == "run") {
    auto checked = CheckRun(f.args, record->document_path);
    if (!checked) return s.Fail(call.id, appbridge::kInvalid);
    run = std::move(*checked);
    action = CommandLine(run->Words());
  } else {
    file = CheckFile(call.method, f.args, e.config_dir);
    if (!file.code.empty()) return s.Fail(call.id, file.code);
    action = file.op.call;
    target = file.op.path;
  }
  const CheckResult gate = FullAccessGate(s, cc, action, target);
  if (!gate.allowed()) {
    if (gate.code == appbridge::kUnpinnedScript && hooks.offer_script_fix) hooks.offer_script_fix(*record, s.Loaded());
    return s.Refuse(cc, call, gate);
  }
  {
    auto lock = s.Lock();
    call.full_access = true;
  }
  if (run) return RunCommand(hooks, s, cc, call, gate.record, *run);
  FullFile(hooks, s, cc, call, std::move(file.op));
}

}  // namespace fernwick::appfiles
