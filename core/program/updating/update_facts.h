// The update state's operations: the callbacks through which the checkers
// report (each publishes the change to the shells, and tells the person the
// outcome of a check they asked for from the tray), the update part of the
// shell facts, and the shell's update effects (check now, start the update,
// the check that switching automatic updates on asks for).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/program/app_state/app.h"
#include "core/shell/planner/facts.h"

namespace fernwick::host {

// A check starts (true) or ends (false).
void SetUpdateChecking(hoststate::App& a, bool on);
// version is being downloaded.
void SetUpdateDownloading(hoststate::App& a, const std::string& version);
// A check ended: the version it found (may be empty) and its error text
// (none when it succeeded).
void UpdateChecked(hoststate::App& a, const std::string& found, const std::optional<std::string>& error);
// version is ready: with the address where to get it (release information),
// or the operation that restarts into it (a downloaded update).
void SetUpdateReady(hoststate::App& a, const std::string& version, const std::string& url,
                    std::function<void()> apply);
// Shows a notification on a task of its own.
void AnnounceUpdate(hoststate::App& a, const std::string& title, const std::string& text);
// Fills the update part of the facts (current and automatic are the facts
// builder's).
void UpdateFacts(hoststate::App& a, appcore::UpdateState& u);
// Asks the running checker for a check without waiting; false when no
// checker has started.
bool AskForCheck(hoststate::App& a);
// "update.check": none, or the refusal code "not-yet" (no checker yet).
std::optional<std::string> CheckForUpdates(hoststate::App& a);
// "update.start": none, or "failed" / "nothing-ready". open_url opens an
// address in the browser.
std::optional<std::string> StartUpdate(hoststate::App& a, const std::function<void(const std::string&)>& open_url);
// After the autoUpdate preference was switched on: a check at once when
// nothing is ready and none runs.
void CheckAfterAutomaticOn(hoststate::App& a);

}  // namespace fernwick::host
