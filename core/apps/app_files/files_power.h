// The power "files": the three choosers (the window shows them itself and
// answers with the chosen path, which is checked as a root and asked for
// again with the reason when refused), the roots kept across page loads,
// and the eight file operations on a handle, each carried out by the
// window's own worker.
#pragma once

#include "core/apps/app_files/powers.h"
#include "core/apps/bridge/session.h"

namespace fernwick::appfiles {

void FilesCall(const Hooks& hooks, appbridge::AppSession& s, const appbridge::CallContext& cc,
               appbridge::AppCall& call, const pageapps::Frame& f);

}  // namespace fernwick::appfiles
