// Notices to the person: each id is shown once for the life of the
// configuration folder (sync.json's "notified", the newest 500). A notice
// goes to the event streams that follow the core; when none takes it (no
// stream, or every queue full) the system notification shows it. Its id is
// recorded as shown only once a stream took it or the notification showed,
// so a notice that reached nobody is offered again later.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"
#include "core/system/config/sync_record.h"

namespace fernwick::hostsync {

// Shows n (type "notice") once per id. Never call with Of(a).mu held.
void Notice(hoststate::App& a, shellapi::Notice n);
// The title and body of the system notification of n.
std::pair<std::string, std::string> NoticeText(const shellapi::Notice& n);
// The added-to-team notices of a change of the account rows: new team rows
// whose sync is enabled, in the order of the new rows.
std::vector<shellapi::Notice> AddedTeams(const std::vector<config::SyncAccountRow>& old,
                                         const std::vector<config::SyncAccountRow>& rows);

}  // namespace fernwick::hostsync
