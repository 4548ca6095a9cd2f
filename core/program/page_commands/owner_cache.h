// Owner decisions of pages kept while nothing they were read from changed:
// the page file (its download marks live on it, and setting one changes its
// change time) and the tier store's first-sight and mine records of it. An
// entry answers only for the same identities of all three, each settled (its
// last change far enough behind so that another change shows), so a page
// downloaded again, replaced, marked or confirmed is decided afresh at once.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/trust/capability_gate/host.h"
#include "lib/base/file_identity.h"

namespace fernwick::pagecmd {

// What an owner decision was read from; a missing record has no identity.
struct OwnerStamp {
  std::optional<base::FileIdentity> page, seen, mine;
  bool operator==(const OwnerStamp&) const = default;
};

// The identities of page (a canonical path) and of its two record files.
OwnerStamp OwnerStampOf(const std::string& page, const std::string& seen_file, const std::string& mine_file);

class OwnerCache {
 public:
  // At most this many pages are kept; a full cache starts over.
  static constexpr size_t kMaxEntries = 1024;

  // The decision kept for page while page and the record files kept with
  // it still have the identities they had (so a hit resolves no path).
  std::optional<pagegate::OwnerDecision> Find(const std::string& page) const;
  // Keeps the decision read after stamp was taken from page and the two
  // record files, when the file clock read now_ns before it; a stamp with a
  // missing page or an unsettled file is not kept (and forgets page).
  void Keep(const std::string& page, const std::string& seen_file, const std::string& mine_file,
            const OwnerStamp& stamp, int64_t now_ns, const pagegate::OwnerDecision& d);
  size_t size() const;

 private:
  struct Entry {
    std::string seen_file, mine_file;
    OwnerStamp stamp;
    pagegate::OwnerDecision decision;
  };
  mutable std::mutex mu_;
  // Shared, so that a look-up copies no paths under the lock.
  std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
};

}  // namespace fernwick::pagecmd
