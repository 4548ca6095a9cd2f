// The JSON records of the updates folder: every one is read through ReadJSON
// and replaced whole through WriteJSONAtomic, so that the three processes of
// an update (the preparing core, the supervisor, the new core) see either the
// old record or the new one, never a mix.
//
// A record is written indented by two spaces with no trailing newline, mode
// 0600, through "." + name + "." + random hex in the same folder, synced
// (unless it is Transient), then renamed over the target (the rename is tried
// up to 21 times, 25 ms apart, for a target another process holds for a
// moment). Temporary files an earlier write of the same record left when it
// was killed are swept first. Either way a process killed at any step leaves
// the old record or the new one: only a power loss can lose a transient one.
#pragma once

#include <chrono>
#include <string>

#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::update {

// Reads path into *out: false when the file is missing; an error when it
// cannot be read, or "<name>: <reason>" when it is not JSON.
base::Result<bool> ReadJSON(const std::string& path, json::Value* out);
// Whether a record must outlive a power loss (Synced) or only the processes
// of one update, which a power loss ends anyway (Transient: health.json,
// the session hand-off).
enum class Durability { Synced, Transient };
// Writes v to path as described above; on failure the target keeps its old
// content and no temporary file is left.
base::Status WriteJSONAtomic(const std::string& path, const json::Value& v,
                             Durability durability = Durability::Synced);
// An update record's time: UTC, RFC 3339 with up to nine fraction digits.
std::string RecordTime(std::chrono::system_clock::time_point t);
// A time span as the update messages print it: 500ms, 20s, 2m0s, 6h0m0s.
std::string SpanText(std::chrono::milliseconds d);
// Text and integer members of a record object ("" and 0 when absent or of
// another kind).
std::string TextOf(const json::Value& v, std::string_view key);
int64_t IntOf(const json::Value& v, std::string_view key);

}  // namespace fernwick::update
