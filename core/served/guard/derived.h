// What the served-folder guard keeps of the islands it judged, so that a
// save that changed a few items of a page's list is judged from those items.
//
// The lanes read a page's island from the one before it when only its list
// changed (commits::PageIsland's from and splice). For such an island the
// memo gives the typed-leaf index made from the earlier one's, the facts of
// its list moved on from the earlier one's (for dataguard's quick judgement,
// SurelyDestroysNothing), and its baseline written by copying the unchanged
// items from the text of the baseline written before. Each answer equals
// the one made from the whole island. A few islands only are kept, by
// address, each holding its island alive so no address is reused.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/served/commits/commit_types.h"
#include "core/history/loss_guard/changed_list.h"
#include "core/history/loss_guard/island_writes.h"
#include "core/history/loss_guard/state_store.h"
#include "core/history/loss_guard/typed.h"

namespace fernwick::servedguard {

using IslandPtr = std::shared_ptr<const commits::PageIsland>;

inline constexpr size_t kDerivedEntries = 8;

class DerivedMemo {
 public:
  // The typed-leaf index of island's value; null when it has none.
  std::shared_ptr<const dataguard::TypedLeaves> LeavesOf(const IslandPtr& island);

  // The change that made island from base and the facts of island's list,
  // when island was read from base itself; else none.
  struct Change {
    dataguard::ListSplice splice;
    std::shared_ptr<const dataguard::ListFacts> facts;
  };
  std::optional<Change> ChangeFrom(const IslandPtr& island, const IslandPtr& base);

  // The baseline of island at the time, as servedguard::NewGuardBaseline
  // makes it. earlier is the island of the record's current baseline, whose
  // JSON text is earlier_data: items it shares with island are copied from
  // that text when its own write was remembered here.
  // A baseline made ahead of the judgement (PrepareBaseline) is handed out
  // once, with the time set; the memo keeps no copy of what it hands out.
  // Without with_data the baseline's text is not written (Data stays empty;
  // the hash is made all the same), for a record that will not hold it.
  std::optional<dataguard::Baseline> BaselineOf(const IslandPtr& island, const IslandPtr& earlier,
                                                std::string_view earlier_data, int64_t at, bool with_data = true);
  // Makes island's baseline ahead (see GuardHooks::PrepareDataLossGuard)
  // and keeps it for the next BaselineOf of island.
  void PrepareBaseline(const IslandPtr& island, const IslandPtr& earlier, std::string_view earlier_data,
                       bool with_data = true);

 private:
  struct Entry {
    IslandPtr island;
    std::shared_ptr<const dataguard::TypedLeaves> leaves;
    std::shared_ptr<dataguard::ListFacts> facts;
    std::shared_ptr<const dataguard::IslandWrites> writes;
    // The baseline made of this island ahead, until it is handed out (its
    // text and hash are the island's alone, however much of an earlier text
    // they copied).
    std::optional<dataguard::Baseline> made;
  };
  Entry* Find(const commits::PageIsland* island);
  std::optional<dataguard::Baseline> Make(const IslandPtr& island, const IslandPtr& earlier,
                                          std::string_view earlier_data, int64_t at, bool with_data);
  Entry& Slot(const IslandPtr& island);

  std::mutex mu_;
  std::deque<Entry> entries_;  // newest last; guarded by mu_
};

// The memo every served folder's guard shares.
DerivedMemo& SharedDerived();

}  // namespace fernwick::servedguard
