// The JSON form of Facts, with the keys the snapshot shares: times as
// RFC 3339 text with nanoseconds, absent optional values as null, and the
// keys marked "left out when empty" left out. The watcher hashes it to
// notice changes that nobody reported.
#pragma once

#include <string>

#include "core/shared/app_records/records.h"
#include "core/shell/planner/facts.h"
#include "lib/json/value.h"

namespace fernwick::appcore {

std::string FactsJSON(const Facts& facts);
// A code change and a suggested script fix as the facts carry them (and the
// questions an app window shows itself).
json::Value CodeChangeJSON(const pageapps::Change& c);
json::Value ScriptFixJSON(const pageapps::ScriptFix& f);

}  // namespace fernwick::appcore
