// The live-room service's sync reports as the core takes them: the newest
// report kept for the facts, the session fields the service owns copied
// into sync.json, the account rows kept current, sync stopped on a refused
// or revoked key, the events written into the history, notices shown and
// the held conflicts read again when they changed.
#pragma once

#include <optional>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/served/service_link/sync_report.h"
#include "core/system/config/sync_record.h"
#include "lib/json/value.h"

namespace fernwick::hostsync {

// The sync sink: takes one report. False when sync.json could not be read,
// so that the report is answered "not-ready" and sent again (its events
// land once: the history keeps each id once).
bool TakeSyncReport(hoststate::App& a, const servicelink::SyncReport& report);
// Whether report pauses a session with reason "key-revoked" that previous
// (none before the first report since start) did not.
bool NewlyKeyRevoked(const servicelink::SyncReport* previous, const servicelink::SyncReport& report);
// The account rows after a report's accounts: none when nothing changes (no
// account, no accounts listed, accounts that do not read: logged). Rows of
// folders that still have a session stay after the listed ones.
// REQUIRES: Of(a).mu held.
std::optional<std::vector<config::SyncAccountRow>> ReportedAccountRows(hoststate::App& a, const config::Sync& record,
                                                                       const json::Value& accounts);

}  // namespace fernwick::hostsync
