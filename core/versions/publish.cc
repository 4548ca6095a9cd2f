// Publishing a version: Backup (ordinary versions, encoded and plain) and
// Keep (plain only), with duplicate skipping, names that always sort last,
// stale plain twins dropped and the change description recorded.
#include <future>
#include <system_error>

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
  // meta.json is rewritten once, on every way out below, rather than both at
  // the opening and at the end: the record written is the same.
  HistoryRef h = TRY(OpenHistory(root, key, path, true, false));
  auto listed = internal::ListEntries(h.root);
  if (!listed) {
    (void)WriteMeta(h.root, key, path, {});
    return std::unexpected(listed.error());
  }
  const std::vector<Entry>& entries = *listed;

  std::optional<std::string> previous;
  if (!entries.empty()) {
    if (auto prev = ReadVersion(h, entries.back(), true); prev) previous = std::move(*prev);
  }
  // Equal bytes have equal hashes; comparing the bytes answers the same.
  if (previous && *previous == bytes) {
    TRY(WriteMeta(h.root, key, path, {}));
    return Published{entries.back().name, false, base::Ok()};
  }

  const std::string name = NextName(entries);
  // What the version changed is worked out while its files are written.
  const bool describe = entries.empty() || previous;
  std::future<std::optional<Change>> described;
  if (describe) {
    // The future is waited for on every way out, so previous outlives the task.
    auto task = [&previous, has_old = !entries.empty(), bytes]() -> std::optional<Change> {
      try {
        Change c;
        if (Describe(previous ? std::string_view(*previous) : std::string_view(), has_old, bytes, &c)) return c;
      } catch (const std::exception&) {  // out of memory: the version goes without a description
      }
      return std::nullopt;
    };
    try {
      described = std::async(std::launch::async, std::move(task));
    } catch (const std::system_error&) {
      described = std::async(std::launch::deferred, std::move(task));
    }
  }
  // The encoded copy is computed while the plain copy is written and
  // flushed, and put in place before it; a failure leaves the version plain.
  std::future<base::Result<EncodedCopy>> encoded;
  if (!keep && static_cast<int64_t>(bytes.size()) <= kMaxVersionBytes) {
    EncodingPlan plan = PlanEncoding(h, entries, bytes);
    auto task = [plan = std::move(plan), bytes]() -> base::Result<EncodedCopy> {
      try {
        return Encode(plan, bytes);
      } catch (const std::exception& e) {  // out of memory: the version stays plain
        return base::Failf("versions: encode: {}", e.what());
      }
    };
    try {
      encoded = std::async(std::launch::async, std::move(task));
    } catch (const std::system_error&) {
      encoded = std::async(std::launch::deferred, std::move(task));
    }
  }
  auto tmp = internal::WriteTemp(h.root, bytes);
  if (encoded.valid()) {
    if (auto copy = encoded.get(); copy && tmp) (void)WriteEncoded(h, name, *copy);
  }
  // The folder is flushed once, by the meta.json write that closes the
  // publication (or right here when that write fails).
  base::Status placed = tmp ? internal::LinkTemp(h.root, *tmp, name, false) : base::Status(std::unexpected(tmp.error()));
  if (!placed) {
    if (described.valid()) described.wait();
    (void)WriteMeta(h.root, key, path, {});
    return base::FailWrap("cannot publish version", placed.error());
  }

  if (auto after = internal::ListEntries(h.root); after) {
    bool usable = false;
    const std::set<std::string> pins = internal::ReadPins(h.root, &usable);
    // The meta.json write below flushes the folder, removals included.
    if (usable) (void)internal::DropStaleTwins(h.root, *after, pins, false);
  }

  std::map<std::string, Change> changes;
  if (described.valid()) {
    if (auto c = described.get()) changes[name] = std::move(*c);
  }
  base::Status meta = WriteMeta(h.root, key, path, changes);
  if (!meta) (void)h.root.Sync();
  return Published{name, true, meta};
}

}  // namespace fernwick::versions
