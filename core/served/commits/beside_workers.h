// A write's side tasks: the slow steps of a write that share no file (a
// version's bytes beside the page's, the sidecar beside the guard) run on
// the process's kept threads beside the write (base::Beside), so that they
// overlap and no task outlives the write that started it.
//
// StartBesideWorkers starts the kept threads a write needs ahead (a
// folder's mount does), each with its memory arena made and its first pages
// touched, so that the first write of a process starts no thread and maps
// little fresh memory: a write's helpers then find their memory where the
// last write's left it instead of mapping it anew.
#pragma once

#include <cstddef>

#include "lib/base/beside.h"

namespace fernwick::commits {

// (A page's first save runs six side tasks at once: its outside page's
// version, its new bytes' version, its old and its new data's reads, its
// digest and the work beside its sync; a large page's temporary makes
// seven, and its read-backs take three more each while they compare,
// side_compare.h.)
inline constexpr size_t kBesideWorkers = 10;
static_assert(kBesideWorkers <= base::kKeptBesideThreads);

// Starts kBesideWorkers kept threads unless they run, and returns once they
// are ready for tasks (or a bounded wait ran out); gives how many are kept.
size_t StartBesideWorkers();

}  // namespace fernwick::commits
