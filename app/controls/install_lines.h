// The lines of an install request and of a code change in the request
// window: who the app belongs to, what an app from elsewhere can reach,
// what an AI read of the file found, what the app may ask for later, and
// the answer buttons of an install. Texts from the request are cleaned as
// page text. Pure functions of the request (and of whether the snapshot is
// the sample one).
//
// Unlike an installed app's rule, a request with neither owner nor origin
// counts as from elsewhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/controls/request_controls.h"
#include "app/model/program_request.h"

namespace fernwick::app::controls::AppsControls {
using model::ProgramRequest;

// The owner line, the reach line, the AI read lines, the background
// clipboard line, the "May ask for:" lines and, after those, what works
// right away; each when it applies.
std::vector<std::string> installLines(const ProgramRequest& request);
// Who the app belongs to, by the owner and origin words; none when neither
// says.
std::optional<std::string> installOwnerLine(const ProgramRequest& request);
bool installFromElsewhere(const ProgramRequest& request);
// For an owner "elsewhere" only: the sites its code reaches, or that it
// reaches none.
std::optional<std::string> installReachLine(const ProgramRequest& request);
// For an owner "elsewhere" with an AI read: what the read is doing, why it
// did not run, or what it found.
std::vector<std::string> aiReadLines(const ProgramRequest& request);
// The sites the changed code reaches; none when it names none.
std::optional<std::string> codeChangeReachLine(const ProgramRequest& request);
// The buttons of "deny", "install" and "installMine", in that order, those
// offered.
std::vector<RequestChoice> installChoices(const ProgramRequest& request, bool isSample);

}  // namespace fernwick::app::controls::AppsControls
