// The page service calls of the running core: made at the first call over
// the core's one page gate, service grants store and service manager,
// reached by the service-call hooks of single files and served folders, by
// the removal of a stored answer and by the shutdown.
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "core/program/services/page_calls.h"

namespace fernwick::svchost {

// The one page service of a (made on first use).
PageServices* PageServicesOf(hoststate::App& a);
// Sets a.service_call, a.service_events and a.service_caller_active.
void InstallServiceCalls(hoststate::App& a);
// Shutdown of the page calls.
void ClosePageServices(hoststate::App& a);
// Whether a stored allow answer covers the page or it has a running call.
bool IsServiceCallerActive(hoststate::App& a, const std::string& path);
// Cancels the page calls a removed answer covered.
void CancelPageCallsForGrant(hoststate::App& a, const std::string& service_id, const std::string& origin,
                             bool recursive);
// The folder a page at its canonical path may be granted through: the
// served folder's root; else the trusted folder that anchors it (not home
// nor a personal folder); else its own folder inside home when that is
// neither home, a personal folder nor one Fernwick keeps for itself (no
// subfolders then).
FolderOrigin FolderOriginFor(hoststate::App& a, const pagecall::Ref& ref, const std::string& page);

}  // namespace fernwick::svchost
