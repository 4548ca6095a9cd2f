#include "core/program/page_commands/owner_cache.h"

namespace fernwick::pagecmd {

OwnerStamp OwnerStampOf(const std::string& page, const std::string& seen_file, const std::string& mine_file) {
  return OwnerStamp{base::RegularFileIdentity(page), base::RegularFileIdentity(seen_file),
                    base::RegularFileIdentity(mine_file)};
}

std::optional<pagegate::OwnerDecision> OwnerCache::Find(const std::string& page) const {
  std::shared_ptr<const Entry> e;
  {
    std::lock_guard lk(mu_);
    auto it = entries_.find(page);
    if (it == entries_.end()) return std::nullopt;
    e = it->second;
  }
  if (!(OwnerStampOf(page, e->seen_file, e->mine_file) == e->stamp)) return std::nullopt;
  return e->decision;
}

void OwnerCache::Keep(const std::string& page, const std::string& seen_file, const std::string& mine_file,
                      const OwnerStamp& stamp, int64_t now_ns, const pagegate::OwnerDecision& d) {
  const auto settled = [&](const std::optional<base::FileIdentity>& id) {
    return !id || base::SettledBefore(*id, now_ns);
  };
  const bool keep = stamp.page && settled(stamp.page) && settled(stamp.seen) && settled(stamp.mine);
  std::lock_guard lk(mu_);
  if (!keep) {
    entries_.erase(page);
    return;
  }
  if (entries_.size() >= kMaxEntries && !entries_.contains(page)) entries_.clear();
  entries_[page] = std::make_shared<const Entry>(Entry{seen_file, mine_file, stamp, d});
}

size_t OwnerCache::size() const {
  std::lock_guard lk(mu_);
  return entries_.size();
}

}  // namespace fernwick::pagecmd
