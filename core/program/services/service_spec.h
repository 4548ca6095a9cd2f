// The run spec of an installed service app, from its record and the file
// as it is now, or the service error that keeps it from running.
#pragma once

#include "core/apps/headless/service.h"
#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"

namespace fernwick::svchost {

// The manager's spec, or a service error (code and sentence): not a
// service app; not the person's own; a code change waiting in a shared
// folder; the file missing, declaring no such service any more, or without
// service code. Records a changed provides block in the store on the way
// (unless a code change waits); a failed write is logged only.
base::Result<svcrun::Spec> ServiceSpecFor(hoststate::App& a, const pageapps::Record& r);

}  // namespace fernwick::svchost
