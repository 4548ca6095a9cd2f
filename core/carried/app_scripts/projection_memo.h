// A bounded memo of ProjectOutsideScripts, for pages sent again and again.
//
// The projection reads a page's tags and asks the resolver about each
// eligible script address, one after another in page order; which
// addresses it asks about depends on the page's bytes alone, and what it
// gives on the page and the answers alone. The memo keeps, per slot (one
// served page, say its path), the last page projected there, the addresses
// asked about with their answers, and the result. Given the very same
// bytes again it asks the resolver about those addresses once more, in the
// same order, and gives the kept result only when every answer is the
// same; at the first different answer it projects the page anew, the
// answers already had standing in for the resolver's first calls, so the
// resolver hears each address exactly once per call as without a memo. A
// page that differs by one byte is projected anew. The result is therefore
// always what ProjectOutsideScripts would give, and the resolver's own work
// per address (checking a copy, scheduling its check) still runs on every
// call.
//
// At most max_entries slots and max_bytes of kept pages and results are
// remembered, the least recently used going first; a page too large for
// the budget is projected and not kept. Safe from any thread; the resolver
// is never called under the memo's lock.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/carried/app_scripts/projection.h"

namespace fernwick::pageapps {

class ProjectionMemo {
 public:
  static constexpr size_t kMaxEntries = 256;
  static constexpr size_t kMaxBytes = 32 << 20;

  explicit ProjectionMemo(size_t max_entries = kMaxEntries, size_t max_bytes = kMaxBytes);

  // ProjectOutsideScripts(page, resolver), remembered under slot.
  std::string Project(const std::string& slot, std::string page, const ScriptResolver& resolver);

  // Slots and bytes kept now (tests and benchmarks).
  size_t Entries() const;
  size_t Bytes() const;

 private:
  struct Entry;
  using Order = std::list<std::pair<std::string, std::shared_ptr<const Entry>>>;

  std::shared_ptr<const Entry> Find(const std::string& slot, std::string_view page);
  void Keep(const std::string& slot, std::shared_ptr<const Entry> e);
  void DropLocked(Order::iterator it);

  const size_t max_entries_, max_bytes_;
  mutable std::mutex mu_;
  Order order_;  // least recently used first; guarded by mu_
  std::unordered_map<std::string, Order::iterator> index_;  // guarded by mu_
  size_t bytes_ = 0;  // guarded by mu_
};

}  // namespace fernwick::pageapps
