// The unpacking of the carried service program: a gzip-compressed tar
// archive (`node`, the script runtime, and `app/` with `main.cjs`, the
// program, and `svc.cjs`) vouched for by its checksum line
// "<64 hex sha-256> <size>\n", unpacked once into the version folder
// ROOT/<first 16 hex>/ and marked complete by ROOT/<v>/.complete holding the
// digest. The archive is hashed and unpacked only when that folder is not
// complete; it is filled as ROOT/.extract-<12 hex>/ and takes its name by
// one rename, so a folder under its final name with the mark is whole.
//
// Unpacking and pruning run one at a time in a process; two processes may
// unpack side by side (random extraction names, a rename that lost to a
// complete folder counts as success, extraction folders younger than ten
// minutes are never pruned).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::servicerun {

// An archive and its checksum line; an empty archive: none is carried.
struct Bundle {
  std::string_view archive;
  std::string_view checksum;
};

// Makes sure the version folder of b is complete under root and gives its
// command: its `node`, then its `app/main.cjs`. keep_others leaves the
// version folders of other archives in place (an update not yet judged may
// still roll back to them).
base::Result<std::vector<std::string>> Install(const Bundle& b, const std::string& root, bool keep_others);

// Removes the version folders of other archives and extraction folders ten
// minutes old or older. Nothing without an archive or with a malformed line.
void PruneOthers(const Bundle& b, const std::string& root);

}  // namespace fernwick::servicerun
