// Publishing a version: Backup (ordinary versions, kept encoded) and Keep
// (plain only), with duplicate skipping by hash, names that always sort last,
// stale plain twins dropped and the change description recorded.
//
// A publication works from the history's state in memory (no folder listing,
// no meta.json read) and flushes twice: the new version's encoded file and
// the new meta.json, at once and under temporary names, before either is put
// in place; then the folder, which makes the link and the rename durable. A
// meta.json that only takes a new time is written over in place instead, in
// the same step (meta_patch.h).
// Ordinary versions get no plain copy beside their encoded one.
//
// The version's files are written under temporary names first; choosing its
// name and linking it are then one step: a link that finds the name taken
// (by something the history's state did not know) reads the folder again
// and takes the next sequence number of the same millisecond.
#include <algorithm>
#include <unordered_set>

#include "core/history/versions/codec.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/beside.h"
#include "lib/base/filepath.h"
#include "lib/base/pass_times.h"

namespace fernwick::versions {
namespace {

// How many taken names a publication steps over before it gives up. Once the
// folder was read again only things that are no version of this store (a
// folder, a stray keyframe, a foreign file) can take a name.
constexpr int kNameAttempts = 100;

constexpr std::string_view kKeyframeSuffix = ".key.html.zst";

// The flush of a new version's file, beside the making of its record.
base::PassTime sync_pass("versions.sync");

// A new version's files under temporary names.
struct Staged {
  std::string frame;   // its encoded copy: a delta, or a new keyframe
  std::string marker;  // the empty delta file of a new keyframe
  std::string plain;   // its plain copy, when it has no encoded one
};

void Discard(const Folder& dir, Staged& s) {
  for (std::string* tmp : {&s.frame, &s.marker, &s.plain}) {
    if (!tmp->empty()) (void)dir.UnlinkIfExists(*tmp);
    tmp->clear();
  }
}

base::Status Taken(std::string_view name) { return base::FailErrno(fmt::format("versions: link {}", name), EEXIST); }

// Links a staged encoded copy as version `name`: a delta against the group's
// keyframe, or a new keyframe with its empty delta file. base::kExist, with
// nothing left linked, when a name it needs is taken, the version's own name
// included.
base::Status LinkEncoded(const Folder& dir, std::string_view name, std::string_view group_keyframe,
                         const Staged& s) {
  if (auto st = dir.Lstat(name); st) return Taken(name);
  else if (!st.error().Is(base::kNotExist)) return std::unexpected(st.error());
  if (!group_keyframe.empty()) {
    const std::string_view stamp = group_keyframe.substr(0, group_keyframe.size() - kKeyframeSuffix.size());
    return internal::LinkNew(dir, s.frame, DeltaFileName(name, stamp));
  }
  const std::string stamp = StampOf(name);
  const std::string keyframe = KeyframeName(stamp);
  TRY(internal::LinkNew(dir, s.frame, keyframe));
  if (auto st = internal::LinkNew(dir, s.marker, DeltaFileName(name, stamp)); !st) {
    internal::UnlinkNew(dir, s.frame, keyframe);
    return st;
  }
  return base::Ok();
}

}  // namespace

base::Result<Published> Store::Backup(std::string_view key, std::string_view path, std::string_view bytes,
                                      const PublishHints& hints) {
  std::lock_guard lock(mu_);
  return PublishLocked(key, path, bytes, false, hints);
}

base::Result<Published> Store::Keep(std::string_view key, std::string_view path, std::string_view bytes) {
  std::lock_guard lock(mu_);
  return PublishLocked(key, path, bytes, true);
}

std::string Store::NextName(const std::vector<Entry>& entries, const std::optional<ParsedName>& after) const {
  ZonedTime t = NowLocked();
  // Names state whole milliseconds: so does the comparison.
  t.instant = std::chrono::floor<std::chrono::milliseconds>(t.instant);
  int64_t seq = 0;
  // With the clock at or before a version that must come first (same
  // millisecond, or set back), continue from that version's time.
  auto follow = [&](const ZonedTime& time, int64_t s) {
    if (OrderBefore(time.instant, s, "", t.instant, seq, "")) return;
    t = time;
    seq = s + 1;
  };
  if (!entries.empty()) follow(entries.back().time, entries.back().seq);
  if (after) follow(after->time, after->seq);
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

Store::NextMeta Store::NextMetaLocked(State& st, std::string_view key, std::string_view path,
                                      std::optional<std::pair<std::string, Change>> add) const {
  NextMeta next;
  if (st.meta) next.fields.pinned = st.meta->pinned;
  next.fields.name = base::filepath::Base(path);
  next.fields.abs_path = std::string(path);
  next.fields.key = std::string(key);
  next.fields.updated_at = NowUTCText();
  next.fields.provisional = false;
  std::map<std::string, Change>* changes = st.meta ? &st.meta->changes : nullptr;
  if (changes && !st.changes_stored) {
    if (!changes->empty()) {
      // (Hashed: a history of thousands of versions, whose names share their
      // first twenty bytes, is not sorted for this.)
      std::unordered_set<std::string_view> stored;
      stored.reserve(st.entries.size());
      for (const Entry& e : st.entries) stored.insert(e.name);
      std::erase_if(*changes, [&](const auto& kv) { return !stored.contains(kv.first); });
    }
    st.changes_stored = true;
    st.changes_text.reset();
  }
  // A new version's description comes after all others: only it is
  // formatted. Any other is written with the record formatted whole.
  if (!add || !changes || changes->empty() || changes->rbegin()->first < add->first) {
    if (!st.changes_text) st.changes_text = changes ? ChangesText(*changes) : std::string();
    if (add) next.member = ChangeMemberText(add->first, add->second);
    next.text = FormatMetaWith(next.fields, *st.changes_text, next.member);
  } else {
    Meta whole = next.fields;
    whole.changes = *changes;
    whole.changes[add->first] = add->second;
    next.text = FormatMeta(whole);
  }
  next.add = std::move(add);
  return next;
}

void Store::ApplyMetaLocked(State& st, NextMeta&& next) {
  if (!st.meta) st.meta.emplace();
  std::map<std::string, Change> changes = std::move(st.meta->changes);
  *st.meta = std::move(next.fields);
  st.meta->changes = std::move(changes);
  if (next.add) {
    if (st.changes_text && !next.member.empty()) {
      if (!st.changes_text->empty()) st.changes_text->push_back(',');
      *st.changes_text += next.member;
    } else {
      st.changes_text.reset();
    }
    st.meta->changes.insert_or_assign(std::move(next.add->first), std::move(next.add->second));
  }
  st.changes_stored = true;
}

base::Status Store::PublishMetaLocked(HistoryRef& h, State& st, std::string_view key, std::string_view path,
                                      const std::optional<std::pair<std::string, Change>>& add) {
  if (st.meta_unreadable) {
    // An unreadable record is never overwritten; the folder is still
    // flushed, as the publication counts on this write for that.
    (void)h.root.Sync();
    return base::Ok();
  }
  NextMeta next = NextMetaLocked(st, key, path, add);
  if (st.meta_written) {
    if (auto patched = internal::PatchMeta(h.root, *st.meta_written, next.text)) {
      st.meta_written = std::move(*patched);
      ApplyMetaLocked(st, std::move(next));
      // The folder is flushed as a replacement flushes it: a publication
      // counts on this write for that.
      return h.root.Sync();
    }
  }
  base::Status written = internal::AtomicPublishBytes(h.root, kMetaFile, next.text);
  st.meta_written.reset();
  if (written) {
    std::string text = std::move(next.text);
    ApplyMetaLocked(st, std::move(next));
    st.meta_written = internal::MetaAsReplaced(h.root, std::move(text));
  } else {
    // What meta.json holds now is unknown: read it again next time.
    states_.erase(h.folder);
    (void)h.root.Sync();
  }
  return written;
}

bool Store::DescribeLocked(std::string_view previous_hash, std::optional<std::string_view> previous,
                           std::string_view bytes, std::string_view hash, Change* out) {
  if (bytes.size() > kMaxDescribeBytes) return false;
  std::shared_ptr<const TextFacts> before;
  if (!previous_hash.empty()) {
    if (described_.hash == previous_hash) {
      before = described_.facts;
    } else {
      if (!previous || previous->size() > kMaxDescribeBytes) return false;
      before = std::make_shared<const TextFacts>(FactsOf(*previous));
    }
  }
  auto now = std::make_shared<const TextFacts>(FactsOf(bytes));
  DescribeFacts(before.get(), *now, out);
  described_ = Described{std::string(hash), std::move(now)};
  return true;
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

  // The previous bytes, for the change description, unless the last
  // description described them.
  std::optional<std::string> read_previous;
  std::optional<std::string_view> previous;
  const bool described_previous = had_versions && !newest_hash.empty() && described_.hash == newest_hash;
  if (had_versions && !newest_hash.empty() && !described_previous) {
    if (hints.previous && hints.previous_hash == newest_hash) {
      previous = *hints.previous;
    } else if (auto prev = ReadVersion(h, st.entries.back(), true); prev) {
      read_previous = std::move(*prev);
      previous = *read_previous;
    }
  }

  // The change description is worked out beside the encoding and the
  // flushes of the version's file (it needs only the two texts).
  std::optional<Change> described;
  std::optional<base::Beside> describing;
  if (!had_versions || previous || described_previous) {
    describing.emplace([&] {
      try {
        Change c;
        if (DescribeLocked(had_versions ? newest_hash : "", previous, bytes, hash, &c)) described.emplace(std::move(c));
      } catch (const std::exception&) {  // out of memory: the version goes without a description
      }
    });
  }

  // The encoded copy, staged; a failure leaves the version plain. While its
  // file is flushed, the new meta.json is written and flushed under a
  // temporary name for the name the version is about to take (or written
  // over in place); both are put in place after, and one folder flush makes
  // that durable.
  std::optional<EncodedCopy> copy;
  Staged staged;
  std::string planned;    // the name the new meta.json was written for
  std::string meta_temp;  // that meta.json under its temporary name
  bool meta_patched = false;  // or meta.json was written over in place for it
  std::optional<NextMeta> planned_meta;
  if (!keep && static_cast<int64_t>(bytes.size()) <= kMaxVersionBytes) {
    try {
      EncodingPlan plan = PlanEncoding(h, st.entries, bytes);
      if (auto c = Encode(plan, bytes); c) {
        // The files are made one after the other (files made at once in one
        // folder wait for each other, and the waiting spins); the flushes,
        // which mostly wait for the disk, go beside.
        auto frame = internal::WriteTemp(h.root, c->frame, false);
        // An empty marker: nothing to flush but its name, which the folder
        // flush closing the publication makes durable.
        auto marker = c->keyframe.empty() ? internal::WriteTemp(h.root, "", false) : base::Result<std::string>("");
        if (frame) staged.frame = *frame;
        if (marker) staged.marker = *marker;
        bool staged_ok = frame && marker;
        {
          base::Beside staging([&] {
            base::TimedPass timed(sync_pass);
            if (staged_ok) staged_ok = h.root.SyncFile(staged.frame).has_value();
          });
          if (!st.meta_unreadable) {
            planned = NextName(st.entries, std::nullopt);
            std::optional<std::pair<std::string, Change>> change;
            if (describing) {
              describing->Wait();
              if (described) change.emplace(planned, *described);
            }
            NextMeta next = NextMetaLocked(st, key, path, std::move(change));
            // A record that differs only in its time is written over in
            // place (meta_patch.h); any other is put in place after the link.
            std::optional<internal::WrittenMeta> patched;
            if (st.meta_written) patched = internal::PatchMeta(h.root, *st.meta_written, next.text);
            if (patched) {
              st.meta_written = std::move(patched);
              meta_patched = true;
              planned_meta = std::move(next);
            } else if (auto tmp = internal::WriteTemp(h.root, next.text); tmp) {
              meta_temp = *tmp;
              planned_meta = std::move(next);
            }
          }
        }
        if (staged_ok) copy = std::move(*c);
        else Discard(h.root, staged);
      }
    } catch (const std::exception&) {  // out of memory: the version stays plain
      Discard(h.root, staged);
    }
  }
  if (!copy) planned.clear();  // written for an encoded copy only
  auto drop_meta_temp = [&] {
    if (!meta_temp.empty()) (void)h.root.UnlinkIfExists(meta_temp);
    meta_temp.clear();
  };
  // Links the staged files as name; base::kExist when the name is taken.
  auto link = [&](const std::string& name) -> base::Status {
    if (copy) {
      base::Status linked = LinkEncoded(h.root, name, copy->keyframe, staged);
      if (linked || linked.error().Is(base::kExist)) return linked;
      // The encoded copy cannot be put in place: the version goes plain.
      Discard(h.root, staged);
      copy.reset();
    }
    if (staged.plain.empty()) staged.plain = TRY(internal::WriteTemp(h.root, bytes));
    return internal::LinkNew(h.root, staged.plain, name);
  };
  std::string name;
  base::Status linked = base::Ok();
  std::optional<ParsedName> tried;
  State* current = &st;
  for (int attempt = 0;; ++attempt) {
    // (A planned name is kept for an encoded copy only.)
    name = attempt == 0 && !planned.empty() ? planned : NextName(current->entries, tried);
    linked = link(name);
    if (linked || !linked.error().Is(base::kExist) || attempt + 1 == kNameAttempts) break;
    if (!tried) {
      // The folder holds a name its state did not know: read it again.
      states_.erase(h.folder);
      auto relisted = StateLocked(h);
      if (!relisted) {
        linked = std::unexpected(relisted.error());
        break;
      }
      current = *relisted;
    }
    auto parsed = ParseEntryName(name);
    if (!parsed) break;
    tried = *parsed;
  }
  Discard(h.root, staged);
  State& now = *current;
  if (!linked) {
    drop_meta_temp();
    (void)PublishMetaLocked(h, now, key, path, std::nullopt);
    return base::FailWrap("cannot publish version", linked.error());
  }

  Entry added;
  added.name = name;
  if (auto parsed = ParseEntryName(name)) {
    added.time = parsed->time;
    added.seq = parsed->seq;
  }
  added.size = static_cast<int64_t>(bytes.size());
  added.size_known = true;
  if (!copy) {
    added.plain = true;
  } else if (!copy->keyframe.empty()) {
    const std::string stamp = copy->keyframe.substr(0, copy->keyframe.size() - kKeyframeSuffix.size());
    added.delta = DeltaFileName(name, stamp);
    added.keyframe = copy->keyframe;
    added.delta_bytes = static_cast<int64_t>(copy->frame.size());
  } else {
    const std::string stamp = StampOf(name);
    added.delta = DeltaFileName(name, stamp);
    added.keyframe = KeyframeName(stamp);
    added.delta_bytes = 0;
    CacheNewKeyframe(h, added.keyframe, bytes);
  }
  // The new name comes after the newest (NextName), so the history stays
  // in order; should it not, it goes where its order puts it.
  if (now.entries.empty() || Before(now.entries.back(), added)) {
    now.entries.push_back(added);
  } else {
    now.entries.insert(std::upper_bound(now.entries.begin(), now.entries.end(), added, Before), added);
  }
  now.newest_hash = hash;

  // Older unpinned versions with an encoded copy keep no plain twin.
  if (now.meta && !now.meta_unreadable) {
    const std::set<std::string> pins(now.meta->pinned.begin(), now.meta->pinned.end());
    for (size_t i = 0; i + 1 < now.entries.size(); ++i) {
      Entry& e = now.entries[i];
      if (!e.plain || e.delta.empty() || pins.contains(e.name)) continue;
      auto kst = h.root.Lstat(e.keyframe);
      if (!kst || !S_ISREG(kst->st_mode)) continue;
      if (h.root.UnlinkIfExists(e.name)) e.plain = false;
    }
  }

  // Only the first attempt takes the planned name, so with it the history's
  // state is still the one the meta.json beside was written from (readable).
  if (meta_patched && copy && name == planned) {
    // meta.json, written over beside the version's file, is the one for it.
    ApplyMetaLocked(now, std::move(*planned_meta));
    return Published{name, true, h.root.Sync()};
  }
  if (!meta_temp.empty() && copy && name == planned) {
    // The meta.json written beside the version's file is the one for it.
    base::Status meta = h.root.Rename(meta_temp, kMetaFile);
    now.meta_written.reset();
    if (meta) {
      std::string text = std::move(planned_meta->text);
      ApplyMetaLocked(now, std::move(*planned_meta));
      now.meta_written = internal::MetaAsReplaced(h.root, std::move(text));
      if (base::Status synced = h.root.Sync(); !synced) meta = synced;
      return Published{name, true, meta};
    }
  }
  drop_meta_temp();
  std::optional<std::pair<std::string, Change>> change;
  if (describing) {
    describing->Wait();
    if (described) change.emplace(name, std::move(*described));
  }
  base::Status meta = PublishMetaLocked(h, now, key, path, change);
  return Published{name, true, meta};
}

}  // namespace fernwick::versions
