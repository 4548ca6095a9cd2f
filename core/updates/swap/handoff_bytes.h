// The hand-off file of open sites as the supervisor sees it: raw bytes read
// before the new version starts, and on a rollback written back with only
// targetVersion and created changed, so that the previous version accepts it
// when it starts again. Every other key is kept as it was.
#pragma once

#include <optional>
#include <string>

#include "core/updates/state/supervisor_log.h"
#include "lib/base/error.h"

namespace fernwick::update {

// The file's bytes; none for an empty path or a missing file, and none with
// "could not read the session handoff: <reason>" logged for another error.
std::optional<std::string> ReadHandoff(const std::string& path, const LogFunc& log);
// Sets targetVersion to version and created to now (UTC) and writes the
// object back; nothing for an empty path or no bytes. "session handoff:
// <reason>" when the bytes are not a JSON object.
base::Status RetargetHandoff(const std::string& path, const std::optional<std::string>& bytes,
                             const std::string& version);

}  // namespace fernwick::update
