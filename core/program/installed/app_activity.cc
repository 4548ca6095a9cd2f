#include "core/program/installed/app_activity.h"

#include "core/apps/host/host.h"
#include "core/shell/state/core_state.h"
#include "lib/base/time_format.h"

namespace fernwick::installed {

using hoststate::App;

void LogApp(App& a, const std::string& id, pageapps::Activity entry) {
  std::vector<pageapps::Activity> one;
  one.push_back(std::move(entry));
  LogAppAll(a, id, std::move(one));
}

void LogAppAll(App& a, const std::string& id, std::vector<pageapps::Activity> entries) {
  if (!a.apps) return;
  if (auto st = pageapps::LogAll(a.rt->config_dir, id, std::move(entries)); !st) {
    a.Logf("Could not write {}'s activity log: {}", id, st.error().message());
    return;
  }
  if (a.rt->core) a.rt->core->Changed();
}

void SaveAppSnapshot(App& a, const std::string& id, const pageapps::Snapshot& snap) {
  if (!a.apps) return;
  std::vector<std::string> keep;
  if (auto r = a.apps->Get(id)) {
    keep = r->code.accepted;
    if (!r->code.pending.empty() && !r->code.IsAccepted(r->code.pending)) keep.push_back(r->code.pending);
  }
  if (auto st = pageapps::SaveSnapshot(a.rt->config_dir, id, keep, snap); !st)
    a.Logf("Could not save {}'s code snapshot: {}", id, st.error().message());
}

void CountClipboardRead(App& a, const std::string& id) {
  if (!a.apps) return;
  if (auto due = a.apps->counts().ClipboardRead(id)) {
    LogApp(a, id, std::move(*due));
  } else if (a.rt->core) {
    a.rt->core->Changed();  // the pending count shows
  }
}

void CountFiles(App& a, const std::string& id, const std::string& root, std::string_view op) {
  if (!a.apps) return;
  a.apps->counts().FileOp(id, root, op, [&](pageapps::Activity e) { LogApp(a, id, std::move(e)); });
}

void FlushFileCounts(App& a, const std::string& id) {
  if (!a.apps) return;
  for (pageapps::Activity& e : a.apps->counts().Flush(id)) LogApp(a, id, std::move(e));
}

bool StopRun(App& a, const std::string& id, const std::string& run_id) {
  if (!a.apps) return false;
  auto run = a.apps->runs().Find(run_id);
  if (!run || run->app_id != id) return false;
  pageapps::Activity e;
  e.kind = "stop";
  e.run = run_id;
  if (run->stop) {
    run->stop();
    e.power = run->kind;
  } else {
    if (!run->cancel_call || !run->cancel_call()) return false;
    e.power = run->kind == "command" ? "full-access" : "ai";
  }
  LogApp(a, id, std::move(e));
  return true;
}

appcore::RunningItem RunningItemOf(const appshost::Run& r) {
  return {.id = r.id,
          .app_id = r.app_id,
          .app_name = r.app_name,
          .kind = r.kind,
          .engine = r.engine,
          .label = r.label,
          .started = base::FormatRFC3339(r.started),
          .stop_notice = r.stop_notice};
}

}  // namespace fernwick::installed
