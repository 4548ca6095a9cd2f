// Folders served under their own names, as the running core holds them:
// the served-folder host and the mounts built at start-up, single-file
// sites closed when a folder takes their files, and requests for a served
// name.
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::host {

// Builds the host and the mounts, mounts every serving folder of the
// settings record, serves every trusted folder that is not served yet and
// starts the host. Once, after the listener is bound.
// Removes the unpacked service programs of other builds once no update
// waits for its verdict (nor was rolled back or is being applied).
void PruneCarriedService(hoststate::App& a);
void StartServed(hoststate::App& a);
// Closes every open single-file site that served files the folder at path
// now serves, and drops their live-sync subscribers.
void CloseSitesForServed(hoststate::App& a, const std::string& path);
// Answers a request for a served name: 403 for an invalid name, 404 with the
// recovery page for a name nothing is mounted under, else the folder's front.
void ServeServed(hoststate::App& a, http::ResponseWriter& w, http::Request& r, const std::string& name);
// Shutdown: cancels every request on a served folder.
void CancelServed(hoststate::App& a);
// Shutdown: closes the host, then lets every served folder's lock go.
void ReleaseServed(hoststate::App& a);

}  // namespace fernwick::host
