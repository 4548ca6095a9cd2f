// Folders served under their own names, as the running core holds them:
// the served-folder host and the mounts built at start-up, single-file
// sites closed when a folder takes their files, and requests for a served
// name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/program/app_state/app.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::host {

// Removes the unpacked service programs of other builds once no update
// waits for its verdict (nor was rolled back or is being applied).
void PruneCarriedService(hoststate::App& a);
// Builds the host and the mounts. Once, after the listener is bound.
void StartServed(hoststate::App& a);
// Starts mounting every serving folder of the settings record and every
// trusted folder not served yet, on threads of the mounts, and returns at
// once; the host starts (and its watchers) once they are all mounted.
// Requests for a folder not mounted yet wait for it (then 503).
void StartServedFolders(hoststate::App& a);
// Shutdown: stops a start still mounting folders and waits for it.
void StopServedStart(hoststate::App& a);
// Closes the older sites of every folder a start serves anew, as
// CloseSitesForServed does for one, in one pass over the sites.
// Gives up its wait for writes (leaving the sites) once stopping says so.
void CloseSitesForServedAll(hoststate::App& a, const std::vector<std::string>& paths,
                            const std::function<bool()>& stopping);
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
