#include "core/program/sync/switches.h"

#include "core/program/sync/refusal.h"
#include "core/program/sync/state.h"
#include "core/program/sync/wanted.h"

namespace fernwick::hostsync {

using hoststate::App;

std::optional<shellapi::Refusal> SetSyncPaused(App& a, bool paused) {
  State& s = Of(a);
  {
    std::lock_guard lk(s.mu);
    auto rec = RecordLocked(a);
    base::Status st = rec ? base::Ok() : base::Status(std::unexpected(rec.error()));
    if (st) {
      const bool before = (*rec)->Paused;
      (*rec)->Paused = paused;
      st = (*rec)->Save();
      if (!st) (*rec)->Paused = before;
    }
    if (!st) {
      a.Logf("Could not pause sync: sync.json: {}", st.error().message());
      return Refused(a, "failed");
    }
  }
  SendSyncWanted(a, "");
  MarkChanged(a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> SetFolderSynced(App& a, const std::string& folder_id, bool on) {
  State& s = Of(a);
  {
    std::lock_guard lk(s.mu);
    auto rec = RecordLocked(a);
    if (!rec) {
      a.Logf("Could not change sync for folder {}: sync.json: {}", folder_id, rec.error().message());
      return Refused(a, "failed");
    }
    config::Sync& r = **rec;
    const config::Sync before = r;
    bool found = false;
    for (config::SyncSession& x : r.SyncSessions) {
      if (x.RootID != folder_id) continue;
      x.Enabled = on;
      found = true;
    }
    if (!found) {
      shellapi::Refusal refused = Refused(a, "not-allowed-now");
      refused.subject_id = folder_id;
      return refused;
    }
    if (auto st = r.Save(); !st) {
      r = before;
      a.Logf("Could not change sync for folder {}: sync.json: {}", folder_id, st.error().message());
      return Refused(a, "failed");
    }
  }
  SendSyncWanted(a, "");
  MarkChanged(a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> StopSyncingFolder(App& a, const std::string& folder_id) {
  bool on = false;
  {
    State& s = Of(a);
    std::lock_guard lk(s.mu);
    auto rec = RecordLocked(a);
    if (!rec) return std::nullopt;  // nothing syncs that could be switched off
    for (const config::SyncSession& x : (*rec)->SyncSessions) on = on || (x.RootID == folder_id && x.Enabled);
  }
  if (!on) return std::nullopt;
  auto refused = SetFolderSynced(a, folder_id, false);
  if (refused && refused->code == "failed") return refused;
  return std::nullopt;
}

std::vector<std::string> OwnSyncRoots(App& a) {
  State& s = Of(a);
  std::lock_guard lk(s.mu);
  std::vector<std::string> out;
  auto rec = RecordLocked(a);
  if (!rec) return out;
  for (const config::SyncSession& x : (*rec)->SyncSessions) out.push_back(x.RootID);
  return out;
}

}  // namespace fernwick::hostsync
