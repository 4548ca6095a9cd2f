// Page files a save swapped out, kept to be the next temporary of the same
// page. Both the single-file pages and the served folders keep them.
//
// A save puts its new page in place by swapping it with the old one, whose
// file then lies under the save's temporary name. Removed, it frees its
// blocks, and where the file system discards freed blocks the next journal
// commit (the folder sync of the same save, or of the next one) waits for
// the disk to discard them; the next save's temporary is then a new file
// whose blocks are allocated while it is synced. Kept, the file is written
// over in place by the next save of the page: no block is freed or
// allocated, and its cached pages are reused.
//
// A kept file is written over only when nothing else can see it change:
// when it is taken it must still be the very file kept (its identity
// unchanged, so nobody wrote or touched it since), a regular file of our own
// user with one link and no extended attribute but security labels, and
// open nowhere else (a write lease on it can be had: a reader that opened
// the page before it was swapped out would still hold it). Else it is
// removed while it is as kept, and the save makes a new temporary.
//
// A spare swapped out of a file whose bytes were known (they were written
// there, and the file was not written since: same file, size and
// modification time as right after that write) keeps those bytes, so that
// the next write over it writes only where its bytes differ. At most
// kSpareHeldBytes of them are kept in all; beyond, the oldest spares' go.
//
// At most kSpareTempEntries files of kSpareTempBytes in all are kept, the
// oldest removed first. They keep the temporary's name, so the sweep of
// the next start removes them after a crash (a served folder's names this
// process; a single-file page's is swept when it was last changed before
// the sweeping process started); they are removed by Clear (a clean stop),
// by Close and when the registry goes (with the road that keeps them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "lib/base/file_identity.h"
#include "lib/base/shared_bytes.h"

namespace fernwick::docwrite {

inline constexpr size_t kSpareTempEntries = 16;
inline constexpr int64_t kSpareTempBytes = int64_t{128} << 20;
inline constexpr int64_t kSpareHeldBytes = int64_t{32} << 20;

// The bytes a file holds while it has not been written since its identity id.
struct KnownBytes {
  base::FileIdentity id;
  base::SharedBytes bytes;
};

// Removes a file a save's swap took out, first letting go of its cached
// pages when it has another name: it is a version then, which nobody reads
// soon, and the memory goes to the next write instead.
void RemoveSwappedOut(const std::string& swapped_out);

class SpareTemps {
 public:
  SpareTemps() = default;
  ~SpareTemps();
  SpareTemps(const SpareTemps&) = delete;
  SpareTemps& operator=(const SpareTemps&) = delete;

  // Keeps swapped_out (a temporary beside target, holding what a swap took
  // out of it) as target's spare; removes it when it cannot be kept, and
  // the spare it replaces or the bounds push out. known (when given): what
  // target's file held before the swap; the spare keeps those bytes when it
  // is that file, not written since. Tells whether it was kept.
  bool Keep(const std::string& target, const std::string& swapped_out, const KnownBytes* known = nullptr);
  // target's spare, open for writing (its path and descriptor, which the
  // taker closes), when one is kept and may be written over (see the file
  // comment); none else. A spare not given is removed. held (when given):
  // the bytes the spare holds when it kept them, else set empty.
  std::optional<std::pair<std::string, int>> Take(const std::string& target, base::SharedBytes* held = nullptr);
  // Removes every kept file (those still as kept): a clean stop leaves no
  // spare behind. Saves after it keep spares anew.
  void Clear();
  // Clears, and from then on removes what it is given to keep: for a road
  // that stops while a last save may still be under way.
  void Close();
  // How many files are kept.
  size_t Count();

 private:
  struct Entry {
    std::string target;
    std::string path;
    base::FileIdentity id;
    base::SharedBytes held;  // its bytes, when known
  };
  std::mutex mu_;
  std::deque<Entry> entries_;  // oldest first; guarded by mu_
  bool closed_ = false;         // guarded by mu_
};

}  // namespace fernwick::docwrite
