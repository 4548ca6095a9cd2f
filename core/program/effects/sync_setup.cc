#include "core/program/effects/sync_setup.h"

#include <fmt/format.h>

#include "core/program/front/effect_support.h"
#include "core/program/sync/preview.h"
#include "core/program/sync/refusal.h"
#include "core/program/sync/service.h"
#include "core/program/sync/state.h"
#include "core/program/sync/wanted.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/served/mounts/mounts.h"
#include "core/shell/planner/refusals.h"
#include "core/shell/planner/serve_check.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"
#include "lib/json/reader.h"

namespace fernwick::host {

namespace fp = base::filepath;
using hoststate::App;
using hostsync::Refused;

namespace {

// One first download to make: what /sync/v1/bind is sent, and whether the
// set-up gave the folder its trust (not sent).
struct BindRequest {
  std::string device_id;
  config::SyncSession session;
  std::string root_id, root_path;
  bool existing = false;
  bool made_trust = false;
};

shellapi::Refusal Failed(App& a, const std::string& folder_id) { return Refused(a, "failed", "", folder_id); }

// The session as sync.json holds it.
base::Result<json::Value> SessionJSON(const config::SyncSession& session) {
  config::Sync one;
  one.SyncSessions.push_back(session);
  const std::string text = TRY(config::EncodeSync(one));
  json::Value whole = TRY(json::Read(text));
  const json::Value* list = whole.Find("syncSessions");
  if (!list || !list->IsArray() || list->array().empty()) return base::Fail("sync.json: no session written");
  return list->array().front();
}

// Stops serving and, when the set-up gave it, the trust of a folder whose
// set-up stopped. A team folder record and a folder made stay.
void UndoSetUp(App& a, const std::string& folder_id, const std::string& path, bool made_trust) {
  config::Config& cfg = *a.rt->cfg;
  if (cfg.ServedFolderByID(folder_id)) {
    if (a.mounts) {
      if (auto st = a.mounts->StopServing(folder_id); !st) {
        a.Logf("Could not stop serving folder {} after its set-up stopped: {}", folder_id, st.error().message());
        MarkChanged(a);
        return;
      }
    }
    cfg.RemoveServedFolder(folder_id);
    hoststate::SaveConfig(a, "forget served folder " + folder_id);
  }
  if (made_trust) {
    if (auto st = flows::UntrustFolder(a, path); !st) {
      a.Logf("Could not untrust {} after its set-up stopped: {}", path, st.error().message());
    }
  }
  MarkChanged(a);
}

void RunSyncBind(App& a, const base::Context& stop, const BindRequest& req) {
  hostsync::State& s = hostsync::Of(a);
  json::Value answer;
  base::Status st = base::Ok();
  if (auto session = SessionJSON(req.session); !session) {
    st = std::unexpected(session.error());
  } else {
    json::Value body = json::Value::MakeObject();
    body.Set("deviceId", req.device_id);
    body.Set("session", std::move(*session));
    body.Set("root", json::Value::MakeObject().Set("id", req.root_id).Set("path", req.root_path));
    body.Set("mode", req.existing ? "existing" : "empty");
    st = hostsync::CallService(a, stop, "/sync/v1/bind", body, &answer, s.limits.bind);
  }
  const std::string& id = req.root_id;
  if (!st) {
    a.Logf("The first download for folder {} stopped before an answer, so it resumes later: {}", id,
           st.error().message());
    answer = json::Value::MakeObject().Set("ok", false).Set("error", "cancelled").Set("resumable", true);
  }
  const bool ok = answer["ok"].BoolOr(false), resumable = answer["resumable"].BoolOr(false);
  const std::string error(answer["error"].StringOr(""));
  {
    std::lock_guard lk(s.mu);
    s.binding.erase(req.session.ID);
    if (!ok && !resumable) {
      if (auto rec = hostsync::RecordLocked(a)) {
        config::Sync& r = **rec;
        std::erase_if(r.SyncSessions, [&](const config::SyncSession& x) { return x.ID == req.session.ID; });
        if (auto saved = r.Save(); !saved) {
          a.Logf("Could not drop the session of a failed first download: sync.json: {}", saved.error().message());
        }
      }
      s.bind_failed[id] = error;
    }
  }
  if (!ok && !resumable) {
    a.Logf("The first download for folder {} failed: {}", id, error);
    UndoSetUp(a, id, req.root_path, req.made_trust);
  } else if (ok) {
    a.Logf("The first download for folder {} finished: {} files", id, answer["files"].IntOr(0));
  }
  hostsync::SendSyncWanted(a, "");
  MarkChanged(a);
}

// Makes the folder (and its parents, 0755) when nothing is there.
std::optional<shellapi::Refusal> MakeFolder(App& a, const std::string& path, const std::string& id) {
  if (base::Lstat(path)) return std::nullopt;
  if (auto st = base::MkdirAll(path, 0755); !st) {
    a.Logf("Could not make folder {}: {}", path, st.error().message());
    return Failed(a, id);
  }
  return std::nullopt;
}

}  // namespace

base::Result<bool> FolderIsEmpty(const std::string& path) {
  static const std::vector<std::string_view> kPassedOver = {".DS_Store", "desktop.ini", "Thumbs.db", ".corvanta"};
  auto first = TRY(base::FirstNameBeyond(path, kPassedOver));
  return !first.has_value();
}

base::Result<std::string> NewSyncSessionID() {
  const std::string bytes = TRY(base::SecureRandomBytes(16));
  return base::HexEncode(bytes);
}

std::optional<shellapi::Refusal> SetUpSyncFolder(const EffectCall& c) {
  App& a = c.a;
  const appcore::Effect& e = c.e;
  const std::string& id = e.folder_id;
  if (!hostsync::RunningService(a) || !a.mounts) return Refused(a, "service-needed");
  hostsync::State& s = hostsync::Of(a);
  bool connected = false;
  std::string device;
  std::optional<config::SyncAccountRow> row;
  {
    std::lock_guard lk(s.mu);
    auto rec = hostsync::RecordLocked(a);
    if (!rec) {
      a.Logf("Could not set up a synced folder: sync.json: {}", rec.error().message());
      return Refused(a, "failed");
    }
    const config::Sync& r = **rec;
    connected = r.Account && !r.KeyRefused;
    device = r.DeviceID;
    for (const config::SyncAccountRow& x : r.Accounts) {
      if (x.FolderID == id) row = x;
    }
  }
  if (!connected) return Refused(a, "not-connected");
  if (!row) return Refused(a, "no-such-folder", "", id);
  if (e.path.empty() || !e.path.starts_with("/")) return Refused(a, "bad-arguments", "path", id);
  const std::string path = fp::Clean(e.path);
  if (auto refused = MakeFolder(a, path, id)) return refused;
  auto real = fp::EvalSymlinks(path);
  if (!real) {
    a.Logf("Could not read folder {}: {}", path, real.error().message());
    return Failed(a, id);
  }
  const std::string served_path = fp::Clean(*real);
  config::Config& cfg = *a.rt->cfg;
  const std::string name = appcore::DefaultServedName(
      fp::Base(served_path), [&cfg](const std::string& n) { return cfg.ServedNameAvailable(n); });
  const bool team = row->Kind == "team";
  if (team || !e.existing) {
    auto empty = FolderIsEmpty(served_path);
    if (!empty) {
      a.Logf("Could not read folder {}: {}", path, empty.error().message());
      return Failed(a, id);
    }
    if (!*empty) {
      shellapi::Refusal r = Refused(a, "sync-folder-not-empty", "", id);
      r.other_path = path;
      return r;
    }
  }
  if (auto refused = a.mounts->CheckServe(served_path, name)) {
    shellapi::Refusal r = std::move(*refused);
    r.text = appcore::RefusalMessage(r, a.rt->core ? a.rt->core->OS() : "linux");
    return r;
  }
  bool trusted_here = false;
  for (const config::TrustedFolder& t : cfg.TrustedFolderList()) {
    if (t.Path != served_path) continue;
    if (t.ID != id) {
      shellapi::Refusal r = Refused(a, "sync-folder-in-use", "", id);
      r.other_path = path;
      return r;
    }
    trusted_here = true;
  }
  if (e.existing && !e.confirmed) {
    auto [counts, refused] = hostsync::PreviewExisting(a, row->AccountID, served_path);
    if (refused) return refused;
    shellapi::Refusal r = Refused(a, "confirm-needed", "", id);
    r.counts = counts;
    return r;
  }
  const std::string identity = platform::DirIdentity(served_path);
  const bool made_trust = !trusted_here;
  if (team) {
    config::TeamFolder t{.FolderID = id, .Path = served_path, .Identity = identity, .Kind = "team",
                         .Key = fmt::format("{}", row->AccountID)};
    if (auto st = cfg.MarkTeamFolder(t); !st) {
      a.Logf("Could not mark {} as a team folder: {}", served_path, st.error().message());
      return Failed(a, id);
    }
  }
  if (!trusted_here) {
    if (auto st = cfg.TrustFolderWithID(served_path, identity, id); !st) {
      a.Logf("Could not trust {} as folder {}: {}", served_path, id, st.error().message());
      return Failed(a, id);
    }
    hoststate::SaveConfig(a, "trust synced folder " + name);
  }
  servedmount::Outcome out = a.mounts->ServeFolderNamed(served_path, name);
  if (out.refusal) {
    UndoSetUp(a, id, served_path, made_trust);
    shellapi::Refusal r = std::move(*out.refusal);
    r.text = appcore::RefusalMessage(r, a.rt->core ? a.rt->core->OS() : "linux");
    return r;
  }
  if (out.error || out.entry.ID != id) {
    a.Logf("Could not serve synced folder {} as {}: id {}, {}", served_path, id, out.entry.ID,
           out.error ? out.error->message() : "another id");
    UndoSetUp(a, id, served_path, made_trust);
    return Failed(a, id);
  }
  auto session_id = NewSyncSessionID();
  if (!session_id) {
    a.Logf("Could not set up a synced folder: {}", session_id.error().message());
    UndoSetUp(a, id, served_path, made_trust);
    return Failed(a, id);
  }
  config::SyncSession session;
  session.ID = *session_id;
  session.RootID = id;
  session.AccountID = row->AccountID;
  session.Kind = row->Kind;
  session.Cached.Username = row->Username;
  session.Cached.DisplayName = row->DisplayName;
  session.Cached.Role = row->Role;
  session.Enabled = true;
  bool saved = false;
  {
    std::lock_guard lk(s.mu);
    auto rec = hostsync::RecordLocked(a);
    base::Status st = rec ? base::Ok() : base::Status(std::unexpected(rec.error()));
    if (st) {
      (*rec)->SyncSessions.push_back(session);
      st = (*rec)->Save();
      if (!st) (*rec)->SyncSessions.pop_back();
    }
    saved = st.has_value();
    if (saved) {
      s.binding.insert(session.ID);
      s.bind_failed.erase(id);
    } else {
      a.Logf("Could not set up a synced folder: sync.json: {}", st.error().message());
    }
  }
  if (!saved) {
    UndoSetUp(a, id, served_path, made_trust);
    return Failed(a, id);
  }
  BindRequest req{device, session, out.entry.ID, out.entry.Path, e.existing, made_trust};
  if (!a.tasks.Go("first download " + id, [&a, req](const base::Context& stop) { RunSyncBind(a, stop, req); })) {
    a.Logf("The first download for folder {} stopped before an answer, so it resumes later: {}", id,
           "no task could start");
    {
      std::lock_guard lk(s.mu);
      s.binding.erase(session.ID);
    }
    hostsync::SendSyncWanted(a, "");
  }
  MarkChanged(a);
  return std::nullopt;
}

}  // namespace fernwick::host
