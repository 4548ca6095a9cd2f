// The service program this build carries: the archive and its checksum
// line, both empty in a build that carries none (the product's own builds;
// the runner then takes its command from FERNWICK_SERVICE_CMD). A link of
// the program that carries one defines the four symbols below, as
// tests/servicearchive does.
#pragma once

#include "core/sync/service_program/install.h"

namespace fernwick::servicerun {

Bundle CarriedBundle();

}  // namespace fernwick::servicerun
