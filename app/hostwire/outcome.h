// Reading the core's answer to an action into a HostOutcome: a finished
// action ({"ok":true,"rev":...,"snapshot":{...}}) is done with the snapshot
// adapted at now in calendar; a refused one ({"ok":false,"error":{...}}) is
// refused with the core's refusal. A body that is not one of the two fails
// as the coding does (app/coding).
#pragma once

#include <string_view>

#include "app/hostwire/answers.h"
#include "app/hostwire/time_zone.h"
#include "lib/base/error.h"
#include "lib/base/time_format.h"

namespace fernwick::app::hostwire {

base::Result<HostOutcome> ReadOutcome(std::string_view text, base::SysTime now, const TimeZone& calendar);

}  // namespace fernwick::app::hostwire
