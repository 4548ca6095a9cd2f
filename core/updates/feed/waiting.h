// waiting.json: the update that was downloaded and staged but not yet
// installed ({"schema": 1, "version", "sha256" of the staged program, and
// "staged", the file's device, inode, size and change time when its digest
// was taken}), so that the next start can install it. It no longer applies
// once the staged file is gone or changed, the version is not above the
// running one, or that version failed before; Waiting then removes it. A
// staged file whose identity is still the recorded one is not read again;
// any other is checked against the digest.
#pragma once

#include <optional>
#include <string>

#include "lib/base/error.h"

namespace fernwick::update {

struct Ready {
  std::string version;
  std::string staged_path;
};

// The lower-case hex SHA-256 of the file at path.
base::Result<std::string> FileSHA256(const std::string& path);
// Records version staged at staged_path in dir/waiting.json.
base::Status RecordWaiting(const std::string& dir, const std::string& version, const std::string& staged_path);
// The waiting update that may still be installed over install_path by a
// core running version `running`; none otherwise (waiting.json removed).
std::optional<Ready> Waiting(const std::string& dir, const std::string& running, const std::string& install_path);
// The failure state.json records for exactly version, if any: its reason.
std::optional<std::string> FailedBefore(const std::string& dir, const std::string& version);

}  // namespace fernwick::update
