// Setting up an account or team folder of the hosted service on this
// computer ("folder.setUpTeam"): the chosen folder becomes a trusted and
// served folder under the account folder's id (a team's also a team
// folder), a new session is recorded in sync.json, and the live-room
// service binds it and makes the first download on a task of its own
//   /sync/v1/bind {"deviceId","session":{...},"root":{"id","path"},"mode"}
//     → {"ok","error","resumable","files","bytes"}
// A first download that fails for good drops the session and undoes the
// serving (and the trust this set-up gave).
#pragma once

#include <optional>
#include <string>

#include "core/program/effects/effect_call.h"

namespace fernwick::host {

// "folder.setUpTeam": the refusal, or none once the first download started.
std::optional<shellapi::Refusal> SetUpSyncFolder(const EffectCall& c);
// Whether the folder holds nothing but ".DS_Store", "desktop.ini",
// "Thumbs.db" and a ".corvanta" bookkeeping folder.
base::Result<bool> FolderIsEmpty(const std::string& path);
// A new session id: 32 lower-case hexadecimal digits.
base::Result<std::string> NewSyncSessionID();

}  // namespace fernwick::host
