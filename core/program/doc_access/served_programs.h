// Document access of served folders in the running core: the documents of
// the folders this process mounts, read, kept, saved and given data through
// the served host's commit hosts (serveddocs::ProgramAccess), and their
// history listed by the served host.
#pragma once

#include <memory>

#include "core/program/sites/served_host.h"
#include "core/program/app_state/app.h"

namespace fernwick::flows {

// The served host of document access over a's mounted folders.
std::shared_ptr<ServedHost> NewServedPrograms(hoststate::App& a);

}  // namespace fernwick::flows
