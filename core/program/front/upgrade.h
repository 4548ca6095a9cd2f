// What an upgrade left for the start-up to finish: the settings load's
// repairs saved and logged, trusted folders re-pinned, the retired App Mode
// profile removed, the update health marks, and settings saves held while an
// installed update is being judged and settled once its verdict is known.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/system/config/config.h"
#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"

namespace fernwick::host {

// Run once after the runtime with what the settings load found.
void FinishUpgrade(hoststate::App& a, const config::Result& loaded);
// Re-pins trusted folders whose identity changed but which are still the
// same folder; whether any changed.
bool RepinTrustedFolders(hoststate::App& a);
// Writes the health mark of this version ("started", "serving") while an
// update to it is being applied; config_dir may be unresolved.
void MarkUpdateHealth(const std::string& config_dir, const std::string& phase);
// Holds settings saves while an update is being judged.
void HoldSavesWhileUnjudged(hoststate::App& a);
// Whether an action of this type changes the settings the person chose
// (folders trusted or served, answers to questions, switches).
bool ChangesSettings(std::string_view type);
// "still-running" for an action that changes the settings while saves are
// held for an update's verdict: a rolled-back update drops what was held,
// so the change is refused (retryable) rather than answered and lost.
std::optional<shellapi::Refusal> RefuseWhileUpdateJudged(hoststate::App& a, std::string_view type);
// Waits (at most 10 s) for the update's verdict, then writes or drops the
// held settings saves; stop ends the wait early.
void SettleUpgradeSave(hoststate::App& a, const base::Context& stop);
// The --finish-update run; its exit code.
int RunFinishUpdate();

}  // namespace fernwick::host
