#include "core/program/sync/connect.h"

#include <set>
#include <unordered_map>

#include "core/program/sync/refusal.h"
#include "core/program/sync/service.h"
#include "core/program/sync/state.h"
#include "core/program/sync/wanted.h"
#include "core/served/service_link/link.h"
#include "core/system/config/config.h"
#include "lib/base/quote.h"
#include "lib/base/time_format.h"

namespace fernwick::hostsync {

namespace {

using hoststate::App;
using R = std::optional<shellapi::Refusal>;

struct KeyRead {
  std::string key;
  bool found = false;
};

KeyRead ReadSyncKey(App& a) {
  State& s = Of(a);
  if (!s.store) return {};
  if (s.older) {
    auto old = s.older->Get(std::string(synckey::kSecretName));
    if (old && old->found) return {old->value, true};
    if (!old) a.Logf("The sync key could not be read from its file: {}", old.error().message());
  }
  auto got = s.store->Get(std::string(synckey::kSecretName));
  if (!got) {
    a.Logf("The sync key could not be read: {}", got.error().message());
    return {};
  }
  return {got->value, got->found};
}

// Ends the running service so that it starts again with what the key store
// holds now: it would otherwise go on syncing with a key it was meant to
// drop or give back.
void KillRunning(App& a, const std::shared_ptr<servicerun::LineProcess>& p) {
  if (a.service) a.service->Restart();
  if (p && !p->Done()) p->Kill();
}

// Gives the service back the key the store holds (or none). REQUIRES:
// action_mu held and the key store unchanged by this connect.
void RestorePreviousKey(App& a, const std::shared_ptr<servicerun::LineProcess>& p) {
  State& s = Of(a);
  std::optional<servicerun::SyncKey> previous = SyncKey(a);
  base::Status st = previous ? p->SendSyncKey(previous->server_url, previous->key, s.limits.key_line)
                             : p->ClearSyncKey(s.limits.key_line);
  if (st) return;
  a.Logf("The live-room service did not take back its previous sync key: {}", st.error().message());
  KillRunning(a, p);
}

// Counts a connect in progress for the want rule while it lives.
struct Connecting {
  App& a;
  explicit Connecting(App& app) : a(app) { Of(a).connecting.fetch_add(1); }
  ~Connecting() {
    Of(a).connecting.fetch_sub(1);
    WantService(a);
  }
};

R ConnectKey(App& a, const base::Context& ctx, const std::string& key, const std::string& username) {
  if (!synckey::HasKeyShape(key)) return Refused(a, "sync-key-shape", "key");
  State& s = Of(a);
  if (!s.store) {
    a.Log("Could not connect sync: there is no secret store");
    return Refused(a, "failed");
  }
  Connecting counted(a);
  std::shared_ptr<servicerun::LineProcess> p = StartServiceForSync(a, s.limits.start);
  if (!p) return Refused(a, "service-needed");
  std::lock_guard action(s.action_mu);
  if (auto st = p->SendSyncKey(std::string(synckey::kServerURL), key, s.limits.key_line); !st) {
    a.Logf("Could not connect sync: {}", st.error().message());
    RestorePreviousKey(a, p);
    return Refused(a, "failed");
  }
  json::Value answer;
  base::Status called = CallService(a, ctx, "/sync/v1/discover", json::Value::MakeObject(), &answer, s.limits.discover);
  base::Result<synckey::Discovery> found = called ? synckey::DecodeDiscovery(answer)
                                                  : base::Result<synckey::Discovery>(std::unexpected(called.error()));
  if (!found) {
    RestorePreviousKey(a, p);
    if (servicelink::IsServiceUnavailable(found.error())) return Refused(a, "service-needed");
    a.Logf("Could not connect sync: discovery: {}", found.error().message());
    return Refused(a, "failed");
  }
  if (!found->ok) {
    RestorePreviousKey(a, p);
    if (found->code == "key-refused") return Refused(a, "sync-key-refused", "key");
    if (found->code == "server-update-required") return Refused(a, "sync-server-update");
    if (found->code == "offline") return Refused(a, "sync-offline");
    a.Logf("Could not connect sync: discovery answered {}", base::Quote(found->code));
    return Refused(a, "failed");
  }
  const std::string wanted = synckey::WantedUsername(username);
  if (!wanted.empty() && !synckey::SameUsername(wanted, found->actor_username)) {
    RestorePreviousKey(a, p);
    return Refused(a, "sync-wrong-account", "username");
  }
  std::lock_guard lk(s.mu);
  auto rec = RecordLocked(a);
  if (!rec) {
    a.Logf("Could not connect sync: sync.json: {}", rec.error().message());
    RestorePreviousKey(a, p);
    return Refused(a, "failed");
  }
  if (auto st = s.store->Set(std::string(synckey::kSecretName), key); !st) {
    a.Logf("Could not connect sync: storing the key: {}", st.error().message());
    RestorePreviousKey(a, p);
    return Refused(a, "failed");
  }
  if (s.older) {
    if (auto st = s.older->Delete(std::string(synckey::kSecretName)); !st) {
      a.Logf("Could not remove an older sync key from its file: {}", st.error().message());
    }
  }
  config::Sync& r = **rec;
  config::SyncAccount account;
  account.ActorID = found->actor_id;
  account.Username = found->actor_username;
  account.FullName = found->actor_full_name;
  account.KeySuffix = key.substr(key.size() - 4);
  account.KeyStore = s.store->Kind();
  account.ConnectedAt = base::FormatRFC3339(std::chrono::system_clock::now());
  if (r.Account) account.Extra = r.Account->Extra;
  r.Account = std::move(account);
  r.KeyRefused.reset();
  s.held.store(true);
  s.key_unread.store(false);
  r.Accounts = MergeAccountRows(a, r.Accounts, found->accounts);
  std::set<int64_t> syncing;
  for (const config::SyncAccountRow& row : r.Accounts) {
    if (row.Sync.Enabled) syncing.insert(row.AccountID);
  }
  for (config::SyncSession& session : r.SyncSessions) {
    if (session.OffAtDisconnect != 0 && session.OffAtDisconnect == r.Account->ActorID &&
        syncing.contains(session.AccountID)) {
      session.Enabled = true;
      session.OffAtDisconnect = 0;
    }
  }
  if (auto st = r.Save(); !st) {
    a.Logf("Could not connect sync: sync.json: {}", st.error().message());
    return Refused(a, "failed");
  }
  return std::nullopt;
}

}  // namespace

std::optional<servicerun::SyncKey> SyncKey(App& a) {
  State& s = Of(a);
  // Nobody connected sync here: the key store is left alone (a keyring may
  // have to be unlocked to be read).
  if (!s.held.load() && s.connecting.load() == 0) {
    s.key_unread.store(false);
    return std::nullopt;
  }
  KeyRead got = ReadSyncKey(a);
  s.key_unread.store(!got.found);
  if (!got.found) return std::nullopt;
  return servicerun::SyncKey{std::string(synckey::kServerURL), std::move(got.key)};
}

R Connect(App& a, const base::Context& ctx, const std::string& key, const std::string& username) {
  R refused = ConnectKey(a, ctx, key, username);
  SendSyncWanted(a, "");
  MarkChanged(a);
  return refused;
}

R Disconnect(App& a) {
  State& s = Of(a);
  struct Rewant {
    App& a;
    ~Rewant() {
      WantService(a);
      MarkChanged(a);
    }
  } rewant{a};
  std::lock_guard action(s.action_mu);
  // A service still starting may be handed the key at its attach: it is
  // waited for, so that it is told to drop it too.
  if (a.service && a.service->State() == "starting") a.service->WaitReady(s.limits.start + s.limits.key_line);
  std::shared_ptr<servicerun::LineProcess> kept_key;
  if (std::shared_ptr<servicerun::LineProcess> p = RunningService(a)) {
    if (auto st = p->ClearSyncKey(s.limits.key_line); !st) {
      a.Logf("The live-room service did not drop the sync key, so it restarts: {}", st.error().message());
      kept_key = p;
    }
  }
  if (s.store) {
    if (auto st = s.store->Delete(std::string(synckey::kSecretName)); !st) {
      a.Logf("Could not disconnect sync: removing the key: {}", st.error().message());
      return Refused(a, "failed");
    }
    if (s.older) {
      if (auto st = s.older->Delete(std::string(synckey::kSecretName)); !st) {
        a.Logf("Could not disconnect sync: removing the key's file: {}", st.error().message());
        return Refused(a, "failed");
      }
    }
  }
  // The key is gone from the store: a service that kept it starts again
  // without one.
  if (kept_key) KillRunning(a, kept_key);
  std::lock_guard lk(s.mu);
  auto rec = RecordLocked(a);
  if (!rec) {
    a.Logf("Could not disconnect sync: sync.json: {}", rec.error().message());
    return Refused(a, "failed");
  }
  config::Sync& r = **rec;
  const int64_t actor = r.Account ? r.Account->ActorID : 0;
  r.Account.reset();
  r.KeyRefused.reset();
  s.held.store(false);
  for (config::SyncSession& session : r.SyncSessions) {
    if (session.Enabled && actor != 0) session.OffAtDisconnect = actor;
    session.Enabled = false;
  }
  if (auto st = r.Save(); !st) {
    a.Logf("Could not disconnect sync: sync.json: {}", st.error().message());
    return Refused(a, "failed");
  }
  return std::nullopt;
}

std::vector<config::SyncAccountRow> MergeAccountRows(App& a, const std::vector<config::SyncAccountRow>& old,
                                                     const std::vector<synckey::DiscoveredAccount>& found) {
  std::unordered_map<int64_t, const config::SyncAccountRow*> by_id;
  for (const config::SyncAccountRow& row : old) by_id[row.AccountID] = &row;
  std::vector<config::SyncAccountRow> out;
  out.reserve(found.size());
  for (const synckey::DiscoveredAccount& d : found) {
    config::SyncAccountRow row;
    auto it = by_id.find(d.id);
    if (it != by_id.end() && !it->second->FolderID.empty()) {
      row.FolderID = it->second->FolderID;
    } else {
      auto made = a.rt->cfg->NewFolderID();
      if (!made) {
        a.Logf("Could not give account {} a folder id: {}", d.username, made.error().message());
        continue;
      }
      row.FolderID = std::move(*made);
    }
    row.AccountID = d.id;
    row.Kind = d.kind;
    row.Username = d.username;
    row.DisplayName = d.display_name;
    row.Role = d.role;
    row.Sync.Enabled = d.sync_enabled;
    row.Sync.Reason = d.sync_reason;
    row.WebURL = d.web_url;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace fernwick::hostsync
