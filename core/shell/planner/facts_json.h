// The JSON form of Facts, with the keys the snapshot shares: times as
// RFC 3339 text with nanoseconds, absent optional values as null, and the
// keys marked "left out when empty" left out. The watcher hashes it to
// notice changes that nobody reported.
#pragma once

#include <string>

#include "core/shell/planner/facts.h"

namespace fernwick::appcore {

std::string FactsJSON(const Facts& facts);

}  // namespace fernwick::appcore
