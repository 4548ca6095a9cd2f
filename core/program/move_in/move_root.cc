#include "core/program/move_in/move_root.h"

#include <optional>

#include <fmt/format.h>

#include "core/program/move_in/move_facts.h"
#include "core/program/sync/state.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/served/folder_lock/folder_lock.h"
#include "core/served/mounts/mounts.h"
#include "core/shell/planner/serve_check.h"
#include "core/sync/localimport/bookkeeping.h"
#include "core/sync/localimport/marker.h"
#include "core/sync/localimport/running.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::hostmove {

namespace fp = base::filepath;
using hoststate::App;
using localimport::ReceiptRoot;

namespace {

// One folder's attempt, as far as it got.
struct Attempt {
  App& a;
  const std::string& ud;
  const localimport::Settings& settings;
  localimport::Receipt& receipt;
  const localimport::Root& root;
  const localimport::Session* session = nullptr;
  ReceiptRoot r;
  std::string path;  // resolved
  std::string name;  // served name
  std::optional<folderlock::Lock> lock;
  std::optional<std::string> marker;

  ReceiptRoot Stay(std::string_view code, const std::string& err = "<nil>") {
    a.Logf("Folder {} stays with Corvanta Local ({}): {}", root.path, code, err);
    r.state = std::string(localimport::kSkipped);
    r.skip = std::string(code);
    return r;
  }
  std::optional<config::TrustedFolder> TrustedHere() {
    for (const config::TrustedFolder& t : a.rt->cfg->TrustedFolderList())
      if (t.Path == path) return t;
    return std::nullopt;
  }
  // Serves the folder (the lock goes first: serving takes it itself).
  servedmount::Outcome Serve() {
    lock.reset();
    return a.mounts->ServeFolderNamed(path, name);
  }
  ReceiptRoot ServedOnly();
  ReceiptRoot Synced();
};

std::optional<config::SyncAccountRow> RowFor(const config::Sync& rec, const localimport::Session& s) {
  for (const config::SyncAccountRow& x : rec.Accounts) {
    if (s.account_id != 0 ? x.AccountID == s.account_id : (s.kind == "personal" && x.Kind == "personal")) return x;
  }
  return std::nullopt;
}

ReceiptRoot Attempt::ServedOnly() {
  config::Config& cfg = *a.rt->cfg;
  if (marker) {
    if (*marker != root.id) return Stay("bound-to-local-sync");
    if (auto st = localimport::SetMarkerAside(path); !st) return Stay("failed", st.error().message());
  }
  if (root.WasTeam()) {
    auto trusted = TrustedHere();
    std::string id;
    if (trusted) {
      id = trusted->ID;
    } else {
      auto made = cfg.NewFolderID();
      if (!made) return Stay("failed", made.error().message());
      id = *made;
    }
    const std::string identity = platform::DirIdentity(path);
    config::TeamFolder t{.FolderID = id, .Path = path, .Identity = identity, .Kind = "", .Key = "moved:" + root.id};
    if (auto st = cfg.MarkTeamFolder(t); !st) return Stay("failed", st.error().message());
    if (!trusted) {
      if (auto st = cfg.TrustFolderWithID(path, identity, id); !st) return Stay("failed", st.error().message());
    }
    hoststate::SaveConfig(a, "trust moved folder " + name);
  } else if (auto st = flows::TrustFolderOnly(a, path); !st) {
    return Stay("failed", st.error().message());
  }
  servedmount::Outcome out = Serve();
  if (out.refusal) return Stay(out.refusal->code);
  if (out.error) return Stay("failed", out.error->message());
  r.folder_id = out.entry.ID;
  r.state = std::string(localimport::kDone);
  r.skip.clear();
  return r;
}

ReceiptRoot Attempt::Synced() {
  hostsync::State& s = hostsync::Of(a);
  config::Config& cfg = *a.rt->cfg;
  std::optional<config::SyncAccountRow> row;
  bool resume = false;
  {
    std::lock_guard lk(s.mu);
    auto rec = hostsync::RecordLocked(a);
    if (!rec || !(*rec)->Account || (*rec)->KeyRefused) return Stay("not-connected");
    row = RowFor(**rec, *session);
    if (!row) return Stay("account-gone");
    for (const config::SyncSession& x : (*rec)->SyncSessions) {
      if (x.ID != session->id && x.RootID == row->FolderID) return Stay("account-already-synced");
      if (x.ID == session->id) resume = marker && *marker == row->FolderID;
    }
  }
  r.folder_id = row->FolderID;
  r.session_id = session->id;
  if (!resume) {
    if (marker && *marker != root.id) return Stay("bound-to-local-sync");
    if (localimport::UnfinishedBind(ud, *session)) return Stay("local-first-download-unfinished");
    r.state = std::string(localimport::kStarted);
    receipt.Put(r);
    if (auto st = receipt.Save(ReceiptPath(a)); !st) return Stay("failed", st.error().message());
    const std::string service = fp::Join(a.rt->config_dir, "service");
    auto copied = localimport::CopyBookkeeping(ud, service, row->FolderID, *session);
    if (!copied) return Stay("failed", copied.error().message());
    if (*copied > 0) {
      a.Logf("Left {} links out of the bookkeeping of session {}: only its files and folders are carried", *copied,
             session->id);
    }
    const std::string identity = platform::DirIdentity(path);
    if (row->Kind == "team" || root.WasTeam()) {
      config::TeamFolder t{.FolderID = row->FolderID, .Path = path, .Identity = identity, .Kind = "",
                           .Key = fmt::format("{}", row->AccountID)};
      if (auto st = cfg.MarkTeamFolder(t); !st) return Stay("failed", st.error().message());
    }
    auto trusted = TrustedHere();
    if (!trusted || trusted->ID != row->FolderID) {
      if (auto st = cfg.TrustFolderWithID(path, identity, row->FolderID); !st)
        return Stay("failed", st.error().message());
      hoststate::SaveConfig(a, "trust moved folder " + name);
    }
    config::SyncSession x;
    x.ID = session->id;
    x.RootID = row->FolderID;
    x.AccountID = row->AccountID;
    x.Kind = row->Kind;
    x.Cached.Username = row->Username;
    x.Cached.DisplayName = row->DisplayName;
    x.Cached.Role = row->Role;
    if (session->Legacy()) x.LegacyMetaDir = session->legacy_meta_dir;
    x.Enabled = true;
    {
      std::lock_guard lk(s.mu);
      auto rec = hostsync::RecordLocked(a);
      if (!rec) return Stay("failed", rec.error().message());
      std::vector<config::SyncSession> before = (*rec)->SyncSessions;
      std::erase_if((*rec)->SyncSessions, [&](const config::SyncSession& y) { return y.ID == x.ID; });
      (*rec)->SyncSessions.push_back(x);
      if (auto st = (*rec)->Save(); !st) {
        (*rec)->SyncSessions = std::move(before);
        return Stay("failed", st.error().message());
      }
      s.binding.insert(x.ID);
    }
    auto drop = [&] {
      std::lock_guard lk(s.mu);
      s.binding.erase(x.ID);
      auto rec = hostsync::RecordLocked(a);
      if (!rec) return;
      std::erase_if((*rec)->SyncSessions, [&](const config::SyncSession& y) { return y.ID == x.ID; });
      if (auto st = (*rec)->Save(); !st)
        a.Logf("Could not take back session {}: sync.json: {}", x.ID, st.error().message());
    };
    if (localimport::RunningPID(ud, IsLocalProcess).second) {
      drop();
      return Stay("local-running");
    }
    if (marker) {
      if (auto st = localimport::RewriteMarker(path, row->FolderID); !st) {
        drop();
        return Stay("failed", st.error().message());
      }
    }
  }
  servedmount::Outcome out = Serve();
  {
    std::lock_guard lk(s.mu);
    s.binding.erase(session->id);
  }
  if (!out.refusal && !out.error && out.entry.ID == row->FolderID) {
    r.state = std::string(localimport::kDone);
    r.skip.clear();
    return r;
  }
  r.state = std::string(localimport::kStarted);
  r.skip = out.refusal ? out.refusal->code : "failed";
  a.Logf("Folder {} moved but is not served ({}): {}", root.path, r.skip,
         out.error ? out.error->message() : std::string("<nil>"));
  return r;
}

}  // namespace

ReceiptRoot MoveRoot(App& a, const std::string& ud, const localimport::Settings& settings,
                     localimport::Receipt& receipt, const localimport::Root& root) {
  Attempt t{a, ud, settings, receipt, root};
  t.r.local_root_id = root.id;
  t.r.path = root.path;
  t.r.local_port = root.port;
  t.r.state = std::string(localimport::kSkipped);
  t.session = settings.SessionFor(root.id);
  if (!a.mounts) return t.Stay("failed", "no served folders here");
  auto abs = fp::Abs(root.path);
  if (!abs) return t.Stay("folder-missing", abs.error().message());
  auto real = fp::EvalSymlinks(fp::Clean(*abs));
  if (!real) return t.Stay("folder-missing", real.error().message());
  t.path = fp::Clean(*real);
  auto info = base::Stat(t.path);
  if (!info) return t.Stay("folder-missing", info.error().message());
  if (!info->is_dir) return t.Stay("folder-missing");
  config::Config& cfg = *a.rt->cfg;
  t.name = appcore::DefaultServedName(fp::Base(t.path), [&cfg](const std::string& n) { return cfg.ServedNameAvailable(n); });
  if (auto refused = a.mounts->CheckServe(t.path, t.name, {root.id})) return t.Stay(refused->code);
  if (t.session) {
    if (auto trusted = t.TrustedHere()) {
      std::optional<config::SyncAccountRow> row;
      {
        hostsync::State& s = hostsync::Of(a);
        std::lock_guard lk(s.mu);
        auto rec = hostsync::RecordLocked(a);
        if (rec && (*rec)->Account) row = RowFor(**rec, *t.session);
      }
      if (!row || row->FolderID != trusted->ID) return t.Stay("folder-trusted-here");
    }
  }
  auto lock = folderlock::Acquire(a.rt->folder_lock_dir, t.path);
  if (!lock) return t.Stay("folder-in-use", lock.error().message());
  t.lock.emplace(std::move(*lock));
  t.marker = localimport::MarkerRootID(t.path);
  return t.session ? t.Synced() : t.ServedOnly();
}

}  // namespace fernwick::hostmove
