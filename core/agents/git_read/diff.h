// The bounded diff of what a head changed since it left a base: the
// changes from the merge base of the two commits to the head (git's
// base...head), as git's unified diff text with one record per file,
// filtered by folder paths and exclusion patterns and bounded in bytes.
// Every file left out is named with its reason ("name", "submodule", "too
// large", "excluded", "limit"), the first 500 of them; beyond that only a
// count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/agents/git_read/pool.h"
#include "core/agents/git_read/within.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::gitread {

struct DiffOptions {
  std::string base;
  std::string head;
  std::vector<std::string> paths;    // folder-relative, slash form; empty: all files
  std::vector<std::string> exclude;  // glob patterns (glob.h)
  int64_t max_bytes = 0;             // outside 1..4194304: 4194304
};

struct DiffFile {
  std::string path;  // the new path; the old one for a deletion
  std::string from;  // the old path of a rename
  std::string status;  // "added", "deleted", "modified", "renamed"
  int64_t added = 0;
  int64_t deleted = 0;
  bool binary = false;
};

struct SkippedFile {
  std::string path;
  std::string reason;
};

struct Patch {
  std::string base, head, merge_base;  // commit hashes
  std::string text;                    // the diff of every file in files, in order
  std::vector<DiffFile> files;
  std::vector<SkippedFile> skipped;
  int64_t skipped_more = 0;
  bool truncated = false;  // a file was left out for the byte limit
};

inline constexpr size_t kSkippedMax = 500;

// Lock files, minified and map files, vendor and node_modules folders, and
// every dot file and file inside a dot folder.
const std::vector<std::string>& DefaultExclude();

// Refused "ref" (base, then head), "path" (as written) or "pattern" before
// anything is opened; ErrNoSuchRef; ErrNoSharedHistory when the commits
// share no ancestor.
base::Result<Patch> Diff(Pool& pool, const base::Context& ctx, const std::string& folder,
                         const DiffOptions& options, Keep keep = {});

}  // namespace fernwick::gitread
