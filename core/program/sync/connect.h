// Connecting this computer to a Corvanta account with a pasted sync key, and
// disconnecting it. The key lives in the key store under "sync-key" and in
// the live-room service, which does all talking to Corvanta; sync.json keeps
// the account (with the key's last four characters) and its rows. A refused
// connect leaves the service on its previous key (or none), and sync.json
// and the key store as they were. Disconnect drops the key everywhere and
// switches every session off, remembering the account of those that were
// on, so that a later connect of the same person switches them back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"
#include "core/sync/key/key.h"
#include "core/sync/service_program/runner.h"
#include "core/system/config/sync_record.h"
#include "lib/base/context.h"

namespace fernwick::hostsync {

// The hosted service's address and the stored key, for the live-room
// service after each attach; none while no key is found (and, before any
// account is held or being connected, without asking the key store).
std::optional<servicerun::SyncKey> SyncKey(hoststate::App& a);
// "sync.connect": the refusal, or none once connected. Sends the wanted
// sync state afterwards whatever the outcome.
std::optional<shellapi::Refusal> Connect(hoststate::App& a, const base::Context& ctx, const std::string& key,
                                         const std::string& username);
// "sync.disconnect".
std::optional<shellapi::Refusal> Disconnect(hoststate::App& a);
// The account rows of a discovery: each account keeps the folder id of its
// old row and a new account gets a fresh one; old rows not discovered drop.
std::vector<config::SyncAccountRow> MergeAccountRows(hoststate::App& a, const std::vector<config::SyncAccountRow>& old,
                                                     const std::vector<synckey::DiscoveredAccount>& found);

}  // namespace fernwick::hostsync
