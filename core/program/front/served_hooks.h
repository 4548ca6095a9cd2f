// The core's own hooks of the served-folder host's structure operations:
// after a served folder moved, copied or took out a document or a folder
// (its page tokens have followed already), the core's records follow too.
// Each hook first looks the folder up by its id in the settings and does
// nothing for an id it does not hold; paths are the folder's path joined
// with the relative paths the host passes.
//
// NoteServedStructure: the folder's helper bus forgets the old path; the
// recent documents, the trust records and the agent-session link move to
// the new path (each failure logged, the next step still runs).
// NoteServedCopy: the copy inherits the source's first sight.
// NoteServedRetire: the folder's helper bus forgets what left.
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "core/served/host/host.h"

namespace fernwick::host {

void NoteServedStructure(hoststate::App& a, const std::string& id, const std::string& from, const std::string& to,
                         bool dir);
void NoteServedCopy(hoststate::App& a, const std::string& id, const std::string& source, const std::string& copy);
void NoteServedRetire(hoststate::App& a, const std::string& id, const std::string& rel, bool dir);

// Fills the host's structure hooks (OnStructure, OnCopy, OnRetire) with
// the three above, bound to a.
void FillServedStructureHooks(hoststate::App& a, servedhost::Options& o);

}  // namespace fernwick::host
