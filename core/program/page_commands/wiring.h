// The page-commands service of the running host: made at its first call,
// reached by the page call hooks of single files and served folders, by the
// shell's "page.revoke" and "app.stop" of a "page-" run, and ended once in
// the shutdown.
#pragma once

#include <memory>
#include <string>

#include "core/program/app_state/app.h"
#include "core/program/page_commands/gate_host.h"
#include "core/program/page_commands/scripts.h"
#include "core/trust/capability_gate/gate.h"

namespace fernwick::pagecmd {

// The gate, its host and the service, made together.
struct Commands {
  explicit Commands(hoststate::App& a);
  GateHost host;
  pagegate::Gate gate;
  Scripts scripts;
};

// The one service of a (made on the first call).
Scripts* PageCommands(hoststate::App& a);
// Sets a.page_call and a.page_events to the service's Call and Events.
void InstallPageCalls(hoststate::App& a);
// Shutdown of the service.
void ClosePageCommands(hoststate::App& a);
// The shells' notice of a page's or an app's first run of a command since
// the person edited it ("appFirstCommandAfterEdit").
void FirstCommandNotice(hoststate::App& a, const std::string& id, const std::string& name,
                        const std::string& command);

}  // namespace fernwick::pagecmd
