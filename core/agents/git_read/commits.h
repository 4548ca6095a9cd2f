// The commit log of a range and the names it is given in: Log lists the
// commits a head made since it left a base (reachable from the head, not
// from the base), newest committer time first, by a walk of its own that
// stops as soon as it has enough or nothing wanted is left.
#pragma once

#include <git2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/git_read/git_glue.h"
#include "core/agents/git_read/pool.h"
#include "core/agents/git_read/within.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::gitread {

struct Commit {
  std::string hash;     // 40 lower-case hexadecimal digits
  std::string subject;  // the message's first line, at most 300 bytes
  std::string author;   // the author's name
  int64_t when = 0;     // the author's time, seconds since 1970
  int offset_minutes = 0;  // the zone offset recorded with it
};

// The most commits a log gives; limits outside 1..500 mean this.
inline constexpr int kLogMax = 500;

// The commits of base..head. Refused "ref" for a name ValidRef refuses
// (base first), before the repository is opened; ErrNoSuchRef for a name
// that is no branch, remote branch, tag or revision.
base::Result<std::vector<Commit>> Log(Pool& pool, const base::Context& ctx, const std::string& folder,
                                      std::string_view base, std::string_view head, int limit, Keep keep = {});

// The commit a name gives: HEAD (exactly), then refs/heads/, refs/remotes/
// and refs/tags/ + name (an annotated tag gives its commit), then the name
// as a revision (hash, abbreviation, ~ and ^ steps); ErrNoSuchRef else.
base::Result<GitPtr<git_commit>> CommitAt(git_repository* repo, std::string_view name);

// The first line of a message, trimmed; cut to 300 bytes on a whole character.
std::string Subject(std::string_view message);

}  // namespace fernwick::gitread
