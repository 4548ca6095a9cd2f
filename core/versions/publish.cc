// Publishing a version: Backup (ordinary versions, encoded and plain) and
// Keep (plain only), with duplicate skipping, names that always sort last,
// stale plain twins dropped and the change description recorded.
#include "core/versions/codec.h"
#include "core/versions/keys.h"
#include "core/versions/store.h"

namespace fernwick::versions {

base::Result<Published> Store::Backup(std::string_view key, std::string_view path, std::string_view bytes) {
  std::lock_guard lock(mu_);
  return PublishLocked(key, path, bytes, false);
}

base::Result<Published> Store::Keep(std::string_view key, std::string_view path, std::string_view bytes) {
  std::lock_guard lock(mu_);
  return PublishLocked(key, path, bytes, true);
}

std::string Store::NextName(const std::vector<Entry>& entries) const {
  ZonedTime t = NowLocked();
  int64_t seq = 0;
  if (!entries.empty()) {
    const Entry& newest = entries.back();
    if (!OrderBefore(newest.time.instant, newest.seq, newest.name, t.instant, 0, "")) {
      // The clock stands at or before the newest version (same millisecond,
      // or set back): continue from the newest version's time.
      t = newest.time;
      seq = newest.seq + 1;
    }
  }
  std::set<std::string_view> taken;
  for (const Entry& e : entries) taken.insert(e.name);
  std::string name = EntryName(t, seq);
  while (taken.contains(name)) name = EntryName(t, ++seq);
  return name;
}

base::Result<Published> Store::PublishLocked(std::string_view key, std::string_view path, std::string_view bytes,
                                             bool keep) {
  auto root = TRY(OpenVersionsRoot(true));
  HistoryRef h = TRY(OpenHistory(root, key, path, true));
  const std::vector<Entry> entries = TRY(internal::ListEntries(h.root));

  std::optional<std::string> previous;
  if (!entries.empty()) {
    if (auto prev = ReadVersion(h, entries.back(), true); prev) previous = std::move(*prev);
  }
  if (previous && Hash(*previous) == Hash(bytes)) {
    return Published{entries.back().name, false, base::Ok()};
  }

  const std::string name = NextName(entries);
  if (!keep && static_cast<int64_t>(bytes.size()) <= kMaxVersionBytes) {
    (void)StoreEncoded(h, entries, name, bytes);  // a failure leaves the version plain
  }
  if (auto st = internal::PublishNew(h.root, name, bytes); !st) {
    return base::FailWrap("cannot publish version", st.error());
  }

  if (auto after = internal::ListEntries(h.root); after) {
    bool usable = false;
    const std::set<std::string> pins = internal::ReadPins(h.root, &usable);
    if (usable) (void)internal::DropStaleTwins(h.root, *after, pins);
  }

  std::map<std::string, Change> changes;
  if (entries.empty() || previous) {
    Change c;
    if (Describe(previous.value_or(""), !entries.empty(), bytes, &c)) changes[name] = c;
  }
  return Published{name, true, WriteMeta(h.root, key, path, changes)};
}

}  // namespace fernwick::versions
