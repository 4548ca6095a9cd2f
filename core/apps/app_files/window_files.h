// What the files and full-access powers keep for one window: the relay to
// its worker (bound to the window's connection on first use) and the
// choosers waiting for its answers. Lives as long as the window's session.
#pragma once

#include <memory>

#include "core/apps/app_files/natives.h"
#include "core/apps/app_files/worker_relay.h"
#include "core/apps/bridge/session.h"

namespace fernwick::appfiles {

struct WindowFiles {
  WorkerRelay relay;
  Natives natives;
};

// The window's state, its relay sending through the session (which it does
// not keep alive).
std::shared_ptr<WindowFiles> FilesOf(appbridge::AppSession& s);

}  // namespace fernwick::appfiles
