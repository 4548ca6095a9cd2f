// Clearing the temporaries that a killed process left in a served folder.
//
// An atomic write's temporary names the process that made it
// ("." + target + "." + pid + "." + counter + ".tmp"); it is removed when
// that process no longer runs. A version publication's temporary
// (".corvanta-ver-" + 16 hex digits + ".tmp", inside a history folder) names
// no process; it is removed when it was last modified before a cutoff the
// caller chooses (the mount passes a time well before it started). Where
// the caller asks, a page's version that is the page's own file (a second
// link a save makes until its rename, served/commits/noted_keep.h) loses the
// version's name: the page holds its bytes. Only regular files of our own
// user are removed. The walk never follows a symbolic link and is bounded
// by a number of listed entries.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace fernwick::served {

struct SweepOptions {
  // Version temporaries modified before this are removed.
  std::chrono::system_clock::time_point version_cutoff;
  // Whether a process id still runs; kill(pid, 0) when empty.
  std::function<bool(long pid)> alive;
  // The walk stops after this many listed entries.
  size_t max_entries = 200000;
  // Whether a version sharing its file with a page outside the history is
  // removed; only where no save can be under way (a save links its page so
  // until its rename).
  bool unshare_versions = false;
};

// Removes the leftovers under root (see the file comment); gives their paths.
std::vector<std::string> SweepDeadTemporaries(const std::string& root, const SweepOptions& opts);

// The options the mount of a served folder uses: version temporaries older
// than ten minutes, atomic-write temporaries of processes that are gone,
// versions that are a page's own file.
SweepOptions MountSweepOptions();

}  // namespace fernwick::served
