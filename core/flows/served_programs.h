// Document access of served folders in the running core: the documents of
// the folders this process mounts, read, kept, saved and given data through
// the served host's commit hosts (serveddocs::ProgramAccess). History
// pages of served documents are refused here with kServedNoHistory: the
// served host does not list its version files for programs yet.
#pragma once

#include <memory>

#include "core/flows/served_host.h"
#include "core/hoststate/app.h"

namespace fernwick::flows {

inline constexpr std::string_view kServedNoHistory =
    "served: the history of a served folder's documents is not listed for programs yet";

// The served host of document access over a's mounted folders.
std::shared_ptr<ServedHost> NewServedPrograms(hoststate::App& a);

}  // namespace fernwick::flows
