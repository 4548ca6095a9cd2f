#include "core/program/sync/resolve.h"

#include "core/program/sync/conflicts.h"
#include "core/program/sync/history.h"
#include "core/program/sync/refusal.h"
#include "core/program/sync/service.h"
#include "core/program/sync/state.h"
#include "core/sync/held/held.h"

namespace fernwick::hostsync {

using hoststate::App;
using R = std::optional<shellapi::Refusal>;

namespace {

// The answer's "ok", and its "error" when not ok.
std::pair<bool, std::string> Answer(const json::Value& answer) {
  const json::Value* ok = answer.Find("ok");
  const json::Value* error = answer.Find("error");
  return {ok && ok->IsBool() && ok->bool_value(), std::string(error ? error->StringOr("") : "")};
}

}  // namespace

R ResolveConflict(App& a, const appcore::Effect& e) {
  const std::string& folder = e.folder_id;
  if (!RunningService(a)) return Refused(a, "service-needed", "", folder);
  json::Value body = json::Value::MakeObject();
  body.Set("sessionId", syncheld::SessionOf(e.conflict)).Set("path", e.path).Set("keep", e.keep);
  json::Value answer;
  if (auto st = CallService(a, base::Background(), "/sync/v1/resolve", body, &answer, Of(a).limits.resolve); !st) {
    a.Logf("Could not resolve the conflict on {}: {}", e.path, st.error().message());
    return Refused(a, "failed", "", folder);
  }
  auto [ok, error] = Answer(answer);
  if (ok) KeepSettled(a, folder, e.path, e.keep);
  ReadHeldConflicts(a);
  MarkChanged(a);
  if (ok) return std::nullopt;
  if (error == "changed" || error == "stale-etag") return Refused(a, "conflict-changed", "", folder);
  if (error == "unknown" || error == "no-conflict") return Refused(a, "conflict-gone", "", folder);
  if (error == "not-text") return Refused(a, "not-text", "", folder);
  a.Logf("Could not resolve the conflict on {}: {}", e.path, error);
  return Refused(a, "failed", "", folder);
}

R ResolveRemoval(App& a, const appcore::Effect& e) {
  const std::string& folder = e.folder_id;
  if (!RunningService(a)) return Refused(a, "service-needed", "", folder);
  std::string session;
  {
    State& s = Of(a);
    std::lock_guard lk(s.mu);
    auto rec = RecordLocked(a);
    if (rec) {
      for (const config::SyncSession& x : (*rec)->SyncSessions) {
        if (x.RootID == folder) session = x.ID;  // the last one counts
      }
    }
  }
  if (session.empty()) return Refused(a, "removal-gone", "", folder);
  json::Value body = json::Value::MakeObject();
  body.Set("sessionId", session).Set("choice", e.choice);
  json::Value answer;
  if (auto st = CallService(a, base::Background(), "/sync/v1/removal", body, &answer, Of(a).limits.resolve); !st) {
    a.Logf("Could not answer the held removal in folder {}: {}", folder, st.error().message());
    return Refused(a, "failed", "", folder);
  }
  auto [ok, error] = Answer(answer);
  if (ok) return std::nullopt;
  if (error == "no-removal" || error == "unknown") return Refused(a, "removal-gone", "", folder);
  a.Logf("Could not answer the held removal in folder {}: {}", folder, error);
  return Refused(a, "failed", "", folder);
}

}  // namespace fernwick::hostsync
