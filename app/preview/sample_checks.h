// The sample host's answers to checks, and its sample situations: pure
// functions of the current snapshot, which the host calls on the loop.
#pragma once

#include "app/hostwire/answers.h"
#include "app/hostwire/host_action.h"
#include "app/model/host_snapshot.h"
#include "app/model/screen_enums.h"

namespace fernwick::app::preview {

// The answer to a check of action in current: a real one for setServed
// turned on, trustFolder and serveFolder (which may be refused, for its
// path or its name); the empty answer for every other action.
hostwire::CheckResult SampleCheck(const hostwire::HostAction& action, const model::HostSnapshot& current);

// The sample team folder is the first folder with the id overlayTeamID.
// Whether overlay can be switched in s, and whether it is present there.
bool OverlayCanToggle(model::PreviewOverlay overlay, const model::HostSnapshot& s);
bool OverlayIsOn(model::PreviewOverlay overlay, const model::HostSnapshot& s);
// Switches overlay in s. REQUIRES: OverlayCanToggle(overlay, s).
void OverlayToggle(model::PreviewOverlay overlay, model::HostSnapshot& s);

}  // namespace fernwick::app::preview
