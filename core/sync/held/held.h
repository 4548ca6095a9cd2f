// Held sync conflicts: the files the live-room service would not settle on
// its own, listed per sync session in the session's conflicts.json, which
// only the service writes:
//   {"<key>": {"kind": "both-edited", "path": "My Notes/a.html",
//              "detectedAt": 1714558830123, "remoteCopy": ".corvanta/conflicts/..."}, ...}
// "detectedAt" (milliseconds since the epoch) is kept as the number's text
// exactly as written; "remoteCopy" is the stored copy of the other side,
// relative to the synced folder ("" when there is none).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::syncheld {

struct Held {
  std::string key;
  std::string kind;
  std::string path;
  std::string detected_at;  // the number's text
  std::string remote_copy;
  bool operator==(const Held&) const = default;
};

// The conflicts listed in the file rel beneath folder, ordered by key
// bytes. The name is resolved by the kernel beneath folder: one that leads
// out of it (through "..", an absolute name or a link) is an error and
// nothing outside is read. A missing file lists none; another read error is
// tried again after 15 ms, three reads in all; a file that does not decode
// is an error.
base::Result<std::vector<Held>> ReadHeld(const std::string& folder, const std::string& rel);
// The conflict's id in the shell: session id ":" key ":" detectedAt text.
std::string EventID(std::string_view session_id, const Held& h);
// The session id of a conflict id: the text before its first ":".
std::string SessionOf(std::string_view event_id);
// detectedAt as a UTC time with milliseconds ("2024-05-01T10:20:30.123Z");
// "" when the text is not a whole number of milliseconds.
std::string DetectedAtText(std::string_view ms);
// Each "/"-separated segment escaped as a URL path segment, joined by "/".
std::string EscapePathSegments(std::string_view path);
// Whether rel beneath folder, links that stay beneath it followed, is a
// regular file.
bool PlainFile(const std::string& folder, const std::string& rel);

}  // namespace fernwick::syncheld
