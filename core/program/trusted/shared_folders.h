// Which sharing service keeps a folder in step with other people: a team
// folder of the hosted service ("Corvanta"), else the cloud-sync service
// its place in the home folder shows, else the service the person's own
// shared switch recorded; and whether the switch is on there.
#pragma once

#include <optional>
#include <string>

#include "core/program/app_state/app.h"
#include "core/shell/planner/facts.h"

namespace fernwick::flows {

// The name of the hosted service for its team folders.
inline constexpr std::string_view kTeamService = "Corvanta";

// The sharing service of the folder at path, or "".
std::string SharedService(hoststate::App& a, const std::string& path);
// Fills the folder fact's shared_service and shared_on (a folder missing,
// not on this computer or whose identity changed keeps them empty).
void SharedFacts(hoststate::App& a, appcore::FolderFact& f);
// The shared state of the folder holding an installed app's file, or none.
std::optional<appcore::FolderShared> AppShared(hoststate::App& a, const std::string& file);

}  // namespace fernwick::flows
