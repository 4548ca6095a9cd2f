// Publishing a version: Backup (ordinary versions, kept encoded) and Keep
// (plain only), with duplicate skipping by hash, names that always sort last,
// stale plain twins dropped and the change description recorded.
//
// A publication works from the history's state in memory (no folder listing,
// no meta.json read) and flushes twice: the new version's file before it is
// linked into place, then meta.json with the folder, which makes the links
// durable too. Ordinary versions get no plain copy beside their encoded one.
#include "core/versions/codec.h"
#include "core/versions/keys.h"
#include "core/versions/store.h"
#include "lib/base/filepath.h"

namespace fernwick::versions {

base::Result<Published> Store::Backup(std::string_view key, std::string_view path, std::string_view bytes,
                                      const PublishHints& hints) {
  std::lock_guard lock(mu_);
  return PublishLocked(key, path, bytes, false, hints);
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
  // Only versions of the same instant can carry the same name; they sit at
  // the end of the history order unless the clock went back.
  std::set<std::string_view> taken;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->time.instant < t.instant) break;
    taken.insert(it->name);
  }
  std::string name = EntryName(t, seq);
  while (taken.contains(name)) name = EntryName(t, ++seq);
  return name;
}

base::Status Store::PublishMetaLocked(HistoryRef& h, State& st, std::string_view key, std::string_view path,
                                      const std::optional<std::pair<std::string, Change>>& add) {
  if (st.meta_unreadable) {
    // An unreadable record is never overwritten; the folder is still
    // flushed, as the publication counts on this write for that.
    (void)h.root.Sync();
    return base::Ok();
  }
  Meta m = st.meta.value_or(Meta{});
  if (!m.changes.empty()) {
    std::set<std::string_view> stored;
    for (const Entry& e : st.entries) stored.insert(e.name);
    std::erase_if(m.changes, [&](const auto& kv) { return !stored.contains(kv.first); });
  }
  if (add) m.changes[add->first] = add->second;
  m.name = base::filepath::Base(path);
  m.abs_path = std::string(path);
  m.key = std::string(key);
  m.updated_at = NowUTCText();
  m.provisional = false;
  base::Status written = internal::AtomicPublishBytes(h.root, kMetaFile, FormatMeta(m));
  if (written) {
    st.meta = std::move(m);
  } else {
    // What meta.json holds now is unknown: read it again next time.
    states_.erase(h.folder);
    (void)h.root.Sync();
  }
  return written;
}

base::Result<Published> Store::PublishLocked(std::string_view key, std::string_view path, std::string_view bytes,
                                             bool keep, const PublishHints& hints) {
  auto root = TRY(OpenVersionsRoot(true));
  // A new history folder gets its meta.json before any version file, so a
  // crash never leaves versions that no key finds.
  HistoryRef h = TRY(OpenHistory(root, key, path, true, false));
  State* stp = TRY(StateLocked(h));
  State& st = *stp;
  const std::string hash = hints.hash.empty() ? Hash(bytes) : hints.hash;
  const bool had_versions = !st.entries.empty();
  const std::string newest_hash = NewestHashLocked(h, st);

  if (had_versions && !newest_hash.empty() && newest_hash == hash) {
    TRY(PublishMetaLocked(h, st, key, path, std::nullopt));
    return Published{st.entries.back().name, false, base::Ok()};
  }

  // The previous bytes, for the change description.
  std::optional<std::string> read_previous;
  std::optional<std::string_view> previous;
  if (had_versions && !newest_hash.empty()) {
    if (hints.previous && hints.previous_hash == newest_hash) {
      previous = *hints.previous;
    } else if (auto prev = ReadVersion(h, st.entries.back(), true); prev) {
      read_previous = std::move(*prev);
      previous = *read_previous;
    }
  }

  const std::string name = NextName(st.entries);
  const auto parsed = ParseEntryName(name);
  Entry added;
  added.name = name;
  if (parsed) {
    added.time = parsed->time;
    added.seq = parsed->seq;
  }
  added.size = static_cast<int64_t>(bytes.size());
  added.size_known = true;

  // The encoded copy; a failure leaves the version plain.
  bool encoded = false;
  if (!keep && static_cast<int64_t>(bytes.size()) <= kMaxVersionBytes) {
    try {
      EncodingPlan plan = PlanEncoding(h, st.entries, bytes);
      if (auto copy = Encode(plan, bytes); copy) {
        if (WriteEncoded(h, name, *copy)) {
          encoded = true;
          if (!copy->keyframe.empty()) {
            const std::string stamp =
                copy->keyframe.substr(0, copy->keyframe.size() - std::string_view(".key.html.zst").size());
            added.delta = DeltaFileName(name, stamp);
            added.keyframe = copy->keyframe;
            added.delta_bytes = static_cast<int64_t>(copy->frame.size());
          } else {
            const std::string stamp = StampOf(name);
            added.delta = DeltaFileName(name, stamp);
            added.keyframe = KeyframeName(stamp);
            added.delta_bytes = 0;
          }
        }
      }
    } catch (const std::exception&) {  // out of memory: the version stays plain
    }
  }
  if (!encoded) {
    // The folder is flushed once, by the meta.json write that closes the
    // publication.
    if (auto placed = internal::PublishNew(h.root, name, bytes, false); !placed) {
      (void)PublishMetaLocked(h, st, key, path, std::nullopt);
      return base::FailWrap("cannot publish version", placed.error());
    }
    added.plain = true;
  }
  st.entries.push_back(added);
  st.newest_hash = hash;

  // Older unpinned versions with an encoded copy keep no plain twin.
  if (st.meta && !st.meta_unreadable) {
    const std::set<std::string> pins(st.meta->pinned.begin(), st.meta->pinned.end());
    for (size_t i = 0; i + 1 < st.entries.size(); ++i) {
      Entry& e = st.entries[i];
      if (!e.plain || e.delta.empty() || pins.contains(e.name)) continue;
      auto kst = h.root.Lstat(e.keyframe);
      if (!kst || !S_ISREG(kst->st_mode)) continue;
      if (h.root.UnlinkIfExists(e.name)) e.plain = false;
    }
  }

  std::optional<std::pair<std::string, Change>> change;
  if (!had_versions || previous) {
    try {
      Change c;
      if (Describe(previous.value_or(std::string_view()), had_versions, bytes, &c)) change.emplace(name, std::move(c));
    } catch (const std::exception&) {  // out of memory: the version goes without a description
    }
  }
  base::Status meta = PublishMetaLocked(h, st, key, path, change);
  return Published{name, true, meta};
}

}  // namespace fernwick::versions
