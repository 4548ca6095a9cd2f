// The seen ledger of a commit record: its key order and its size budget.
//
// A ledger is kept in script key order (clients that are array indices
// first, ascending, then the rest in their order). A fold trims it to a byte
// budget: when its estimated size passes three quarters of the budget, the
// entries taken at the oldest epochs are dropped until it fits in half, and
// the record's floor rises to the highest epoch dropped, so a later merge
// knows those clients were trimmed rather than never seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/data/commit_record/record.h"

namespace fernwick::commitrecord {

// The budget of a folded ledger in estimated bytes.
inline constexpr int64_t kLedgerBudget = 2048;

// The entries in script key order (stable for the non-index clients).
std::vector<Entry> JsOrder(std::vector<Entry> entries);

// The estimated size of one entry: the client's UTF-16 length (at least 16),
// the decimal lengths of N and At (a minus sign counts), plus 7.
int64_t EntryBytes(const Entry& e);

// What TrimLedger keeps.
struct Trimmed {
  std::vector<Entry> Kept;  // ascending by At; equal At in their given order
  int64_t Floor = -1;
};

// The entries sorted by At and trimmed to the budget; floor rises to the
// highest At dropped.
Trimmed TrimLedger(const std::vector<Entry>& entries, int64_t floor, int64_t budget);

}  // namespace fernwick::commitrecord
