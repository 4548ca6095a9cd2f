// The pieces of the agent host: the walk of one folder for documents and
// the lane's access over one document access.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/agents/lane/lane.h"
#include "core/program/doc_access/document_access.h"
#include "lib/base/context.h"

namespace fernwick::flows {

// Whether name ends in ".html" or ".fernwick", any letter case.
bool DocumentName(std::string_view name);

// Visits every regular file with a document name below root, in lexical
// order, depth first, with its path relative to root ("/"-joined) and its
// absolute path. Names beginning with "." are passed over (a folder of such
// a name whole), links are never followed, unreadable folders are skipped.
// The walk ends early once stop() is true or ctx has ended.
void WalkAgentFolder(const std::string& root, const base::Context& ctx, const std::function<bool()>& stop,
                     const std::function<void(const std::string& rel, const std::string& abs)>& visit);

// The lane's access over a document access.
std::shared_ptr<agentlane::Access> NewAgentAccess(std::shared_ptr<DocumentAccess> access);

}  // namespace fernwick::flows
