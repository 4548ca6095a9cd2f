// Storing an upload in a served folder under a content-hash name.
//
// The candidates are base-<first n digits of the SHA-256><ext> for n = 6, 8,
// ... 32. The first candidate that does not exist gets the content; one that
// already holds exactly these bytes is answered as it is (the same upload
// twice is one file); one that holds other bytes is passed over.
//
// A stored name only ever appears whole: the content goes to a hidden
// temporary in the same folder (served/atomic_write.h's name, so the
// folder's sweep removes one a killed process left), is synced, and is then
// hard-linked to the candidate, which fails if the name exists meanwhile;
// the temporary is removed on every way out, and those of killed processes
// are removed the first time this process stores into their folder. Two
// uploads racing for one
// name thus never see half a file: the loser compares the winner's whole
// bytes. Where the file system has no hard links, a rename that refuses to
// replace takes the link's place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/served/consent.h"
#include "lib/base/error.h"

namespace fernwick::servedupload {

inline constexpr std::string_view kNoFreeName = "Could not find a free name for that file.";

struct Stored {
  std::string name;   // the stored file name
  std::string path;   // its path as written
  int64_t bytes = 0;  // the content's length
  bool created = false;
};

// Stores content (whose SHA-256 in lower-case hex is sha256) named after the
// cleaned upload name into folder, a path relative to the registry's folder
// ("" for the folder itself), which must exist. Candidate paths go through
// the segment check and the registry's write resolution; their refusals
// (path errors) end the upload. All candidates taken: 409 kNoFreeName.
base::Result<Stored> StoreUpload(const served::ConsentRegistry& registry, std::string_view folder,
                                 std::string_view name, std::string_view content, std::string_view sha256);

}  // namespace fernwick::servedupload
