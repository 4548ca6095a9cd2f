#include "core/apps/app_files/files_power.h"

#include "core/apps/app_files/apps_at.h"
#include "core/apps/app_files/file_args.h"
#include "core/apps/app_files/file_reply.h"
#include "core/apps/app_files/kept_roots.h"
#include "core/apps/app_files/texts.h"
#include "core/apps/app_files/window_files.h"
#include "core/apps/bridge/errors.h"
#include "core/apps/host/host.h"
#include "core/apps/powers/decide.h"
#include "core/apps/powers/roots.h"
#include "core/apps/snapshots/snapshot.h"
#include "core/apps/store/activity.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::appfiles {

namespace fp = base::filepath;
using appbridge::AppCall;
using appbridge::AppSession;
using appbridge::CallContext;
using appbridge::CheckResult;

namespace {

constexpr std::string_view kFiles = "files";

KeptRoots KeptOf(AppSession& s, WindowFiles& w) {
  const appbridge::Env& e = s.env();
  return KeptRoots{e.host ? e.host->stores().grants.get() : nullptr, &w.relay, e.config_dir};
}

json::Value HandleValue(const std::string& id, const pageapps::Root& r) {
  return json::Value(json::Object{{"id", json::Value(id)},
                                  {"name", json::Value(std::string(fp::Base(r.path)))},
                                  {"kind", json::Value(r.kind)}});
}

// The go-ahead: the window shows the chooser (again, with why).
void GoAhead(AppSession& s, const std::string& call_id, const std::string& message) {
  pageapps::Frame r;
  r.type = "reply";
  r.id = call_id;
  r.ok = true;
  r.native = true;
  r.message = message;
  (void)s.Send(r);
}

// Keeps a picked root as a grant of the app; nothing when the decision
// refuses, or the grant cannot be stored.
void Keep(AppSession& s, const CallContext& cc, WindowFiles& w, pageapps::Root root) {
  const appbridge::Env& e = s.env();
  std::optional<pageapps::Record> record = e.host ? e.host->Get(s.id()) : std::nullopt;
  if (!record || !e.host->stores().grants) return;
  auto [in, disk] = s.Input("files-keep", "", *record);
  if (pageapps::Decide(in).kind == pageapps::PowerVerdict::Refused) return;
  const KeptRoots k = KeptOf(s, w);
  root.bookmark = BookmarkRoot(k, cc.ctx, root.path);
  const std::string code = s.Loaded().Hash;
  if (!PutKeptRoot(k, s.id(), root, code)) return;
  // The code the person granted the root to, as it lies on disk.
  if (auto page = base::ReadFile(record->document_path)) {
    appbridge::DiskCode now = s.DiskCodeOf(record->document_path);
    if (!now.hash.empty()) {
      if (auto snap = pageapps::TakeSnapshot(*page, now.hash, now.can); snap && e.save_snapshot)
        e.save_snapshot(s.id(), *snap);
    }
  }
  pageapps::Activity entry;
  entry.kind = "grant";
  entry.power = std::string(kFiles);
  entry.root = root.path;
  entry.code = code;
  if (e.log_app) e.log_app(s.id(), std::move(entry));
  if (e.changed) e.changed();
}

void Pick(const Hooks& hooks, AppSession& s, const CallContext& cc, AppCall& call, const pageapps::Frame& f) {
  const ChooserArgs args = DecodeChooserArgs(f.args);
  if (!args.ok) return s.Fail(call.id, appbridge::kInvalid);
  CheckResult checked = s.Check(cc, std::string(kFiles), "");
  if (checked.kind == CheckResult::kAsk) checked = CheckResult::Refused(std::string(appbridge::kDismissed));
  if (!checked.allowed()) return s.Refuse(cc, call, checked);
  const std::string kind = call.method == "chooseFolder" ? "directory" : call.method == "chooseFile" ? "file" : "save";
  std::shared_ptr<WindowFiles> w = FilesOf(s);
  std::shared_ptr<NativeSlot> slot = w->natives.Open(call.id);
  std::string message;
  std::optional<std::string> chosen;
  for (int attempt = 0;; ++attempt) {
    GoAhead(s, call.id, message);
    std::optional<std::string> path;
    if (!slot->Wait(cc.ctx, &path)) {
      w->natives.Remove(call.id, slot);
      return s.Stopped(call);
    }
    if (!path) {
      w->natives.Remove(call.id, slot);
      if (attempt == 0) return s.OkJSON(call.id, "");  // the person cancelled
      return s.Fail(call.id, appbridge::kPermissionDenied);
    }
    auto allowed = pageapps::RootAllowed(*path, kind, s.env().config_dir);
    if (allowed) {
      chosen = std::move(*allowed);
      break;
    }
    if (allowed.error().code() != pageapps::kPathRefused) {
      w->natives.Remove(call.id, slot);
      return s.Fail(call.id, appbridge::kPermissionDenied);
    }
    message = ChooserMessage(pageapps::PathRefusalReason(allowed.error()), kind, hooks.os);
  }
  w->natives.Remove(call.id, slot);
  pageapps::Root root;
  root.id = appbridge::NewHandleID();
  root.kind = kind == "directory" ? "directory" : "file";
  root.path = *chosen;
  root.writable = true;
  {
    auto lock = s.Lock();
    if (call.ctx.Done()) {
      lock.unlock();
      return s.Stopped(call);
    }
    s.PicksLocked()[root.id] = root;
  }
  if (args.keep) Keep(s, cc, *w, root);
  s.Ok(call.id, HandleValue(root.id, root));
}

void Kept(AppSession& s, const CallContext& cc, AppCall& call) {
  const appbridge::Env& e = s.env();
  std::optional<pageapps::Record> record = e.host ? e.host->Get(s.id()) : std::nullopt;
  if (!record || !e.host->stores().grants) return s.Fail(call.id, appbridge::kRevoked);
  const std::vector<pageapps::Grant> kept = KeptGrants(e.host->stores().grants->Rows(s.id()));
  if (kept.empty()) return s.Ok(call.id, json::Value::MakeArray());
  const CheckResult checked = s.Check(cc, std::string(kFiles), kept.front().scope);
  if (!checked.allowed()) {
    if (checked.reload || cc.ctx.Done()) return s.Refuse(cc, call, checked);
    return s.Ok(call.id, json::Value::MakeArray());
  }
  std::shared_ptr<WindowFiles> w = FilesOf(s);
  const KeptRoots k = KeptOf(s, *w);
  json::Array handles;
  for (const pageapps::Grant& g : kept) {
    if (auto root = FollowRoot(k, cc.ctx, g)) handles.push_back(HandleValue(g.scope, *root));
  }
  s.Ok(call.id, json::Value(std::move(handles)));
}

void FileOp(AppSession& s, const CallContext& cc, AppCall& call, const pageapps::Frame& f) {
  FileArgs args = DecodeFileArgs(call.method, f.args);
  if (!args.code.empty()) return s.Fail(call.id, args.code);
  std::shared_ptr<WindowFiles> w = FilesOf(s);
  const appbridge::Env& e = s.env();
  std::optional<pageapps::Root> picked;
  {
    auto lock = s.Lock();
    auto it = s.PicksLocked().find(args.handle);
    if (it != s.PicksLocked().end()) picked = it->second;
  }
  const HandleRoot h = ResolveHandle(KeptOf(s, *w), cc.ctx, picked, s.id(), args.handle);
  if (!h.known) return s.Fail(call.id, args.handle.size() == 32 ? appbridge::kRevoked : appbridge::kInvalid);
  const CheckResult checked = s.Check(cc, std::string(kFiles), h.scope);
  if (checked.kind == CheckResult::kAsk) return s.Fail(call.id, appbridge::kRevoked);
  if (!checked.allowed()) return s.Refuse(cc, call, checked);

  const std::string call_name(WorkerCall(call.method));
  appworker::FSOp op;
  op.call = call_name;
  op.deny = e.config_dir;
  std::string target;
  if (h.root.kind == "file") {
    if (call_name != "read" && call_name != "write") return s.Fail(call.id, appbridge::kInvalid);
    op.root = fp::Dir(h.root.path);
    op.path = std::string(fp::Base(h.root.path));
    target = h.root.path;
  } else {
    if (!args.path.empty() && !pageapps::SafeRel(args.path)) return s.Fail(call.id, appbridge::kPermissionDenied);
    if (args.path.empty() && call_name != "list" && call_name != "stat")
      return s.Fail(call.id, appbridge::kPermissionDenied);
    target = args.path.empty() ? h.root.path : fp::Join(h.root.path, args.path);
    if (pageapps::InsideConfig(target, e.config_dir)) return s.Fail(call.id, appbridge::kPermissionDenied);
    op.root = h.root.path;
    op.path = args.path;
  }
  if ((call_name == "write" || call_name == "remove") && e.host && e.host->stores().apps &&
      !InstalledAppsAt(*e.host->stores().apps, target, false).empty())
    return s.Fail(call.id, appbridge::kPermissionDenied);
  if (!args.data_code.empty()) return s.Fail(call.id, args.data_code);
  op.data = std::move(args.data);

  appworker::Op request;
  request.op = "fs";
  request.fs = std::move(op);
  Outcome out = w->relay.Call(cc.ctx, kFileLimit, std::move(request));
  const std::string code = !out.code.empty() ? out.code : out.result.code;
  if (!code.empty()) {
    if (cc.ctx.Done()) return s.Stopped(call);
    return s.Fail(call.id, code);
  }
  if (e.host) {
    e.host->counts().FileOp(s.id(), h.root.path, call_name, [&](pageapps::Activity entry) {
      if (e.log_app) e.log_app(s.id(), std::move(entry));
    });
  }
  s.OkJSON(call.id, FileReplyValue(call.method, std::move(out.result)));
}

}  // namespace

void FilesCall(const Hooks& hooks, AppSession& s, const CallContext& cc, AppCall& call, const pageapps::Frame& f) {
  const std::string& m = call.method;
  if (m == "use") return s.Use(call, std::string(kFiles));
  if (m == "chooseFolder" || m == "chooseFile" || m == "saveFile") return Pick(hooks, s, cc, call, f);
  if (m == "kept") return Kept(s, cc, call);
  if (!WorkerCall(m).empty()) return FileOp(s, cc, call, f);
  s.Fail(call.id, appbridge::kInvalid);
}

}  // namespace fernwick::appfiles
