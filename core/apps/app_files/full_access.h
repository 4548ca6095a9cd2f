// The power "full-access": every call passes its gate (the power check,
// and where it would ask, one "appFullAccess" question naming the command
// line or the file action, with the typed words for an app that needs
// them; the answer stored as a grant bound to the loaded code), then runs
// one command or one file operation anywhere but the configuration folder
// in the window's own worker.
#pragma once

#include <string>

#include "core/apps/app_files/powers.h"
#include "core/apps/app_files/run_check.h"
#include "core/apps/bridge/session.h"
#include "core/apps/worker/protocol.h"

namespace fernwick::appfiles {

void FullAccessCall(const Hooks& hooks, appbridge::AppSession& s, const appbridge::CallContext& cc,
                    appbridge::AppCall& call, const pageapps::Frame& f);

// The gate: allowed, or a refusal with its code (at most three passes of
// check and question).
appbridge::CheckResult FullAccessGate(appbridge::AppSession& s, const appbridge::CallContext& cc,
                                      const std::string& action, const std::string& target);

// A checked run, carried out and answered.
void RunCommand(const Hooks& hooks, appbridge::AppSession& s, const appbridge::CallContext& cc,
                appbridge::AppCall& call, const pageapps::Record& record, const RunCall& run);
// A checked file operation, carried out and answered.
void FullFile(const Hooks& hooks, appbridge::AppSession& s, const appbridge::CallContext& cc,
              appbridge::AppCall& call, appworker::FSOp op);

}  // namespace fernwick::appfiles
