// Listing a history, counting and paging a document's versions, and pins.
#include <algorithm>

#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/filepath.h"

namespace fernwick::versions {
namespace {

bool IsNoHistoryOrMissing(const base::Error& e) { return e.Is(kCodeNoHistory) || e.Is(base::kNotExist); }

// Fills Pinned and Change from the meta.json record; leaves entries as they
// are when there is none.
void EntriesWithPins(const std::optional<Meta>& m, std::vector<Entry>& entries) {
  if (!m) return;
  const std::set<std::string> pins(m->pinned.begin(), m->pinned.end());
  for (Entry& e : entries) {
    e.pinned = pins.contains(e.name);
    e.change.reset();
    if (auto it = m->changes.find(e.name); it != m->changes.end()) e.change = it->second;
  }
}

}  // namespace

base::Result<std::vector<Entry>> Store::List(std::string_view key, std::string_view path) {
  std::lock_guard lock(mu_);
  return RecentLocked(key, path, -1);
}

base::Result<std::vector<Entry>> Store::Recent(std::string_view key, std::string_view path, int64_t n) {
  std::lock_guard lock(mu_);
  return RecentLocked(key, path, n);
}

base::Result<std::vector<Entry>> Store::RecentLocked(std::string_view key, std::string_view path, int64_t n) {
  auto root = OpenVersionsRoot(false);
  if (!root) {
    if (root.error().Is(base::kNotExist)) return std::vector<Entry>{};
    return std::unexpected(root.error());
  }
  auto h = OpenHistory(*root, key, path, false);
  if (!h) {
    if (IsNoHistoryOrMissing(h.error())) return std::vector<Entry>{};
    return std::unexpected(h.error());
  }
  State* st = TRY(StateLocked(*h));
  // Sizes found are remembered in the state.
  const size_t from = n >= 0 && n < static_cast<int64_t>(st->entries.size()) ? st->entries.size() - n : 0;
  std::vector<Entry> tail(std::make_move_iterator(st->entries.begin() + from),
                          std::make_move_iterator(st->entries.end()));
  WithSizes(*h, tail);
  std::move(tail.begin(), tail.end(), st->entries.begin() + from);
  std::vector<Entry> entries(st->entries.begin() + from, st->entries.end());
  EntriesWithPins(st->meta, entries);
  std::reverse(entries.begin(), entries.end());
  return entries;
}

std::optional<std::string> Store::KeyBoundTo(std::string_view path) const {
  std::optional<std::string> found;
  for (const auto& [key, h] : index_) {
    if (!h.abs_path.empty() && SamePath(h.abs_path, path) && (!found || key < *found)) found = key;
  }
  return found;
}

base::Result<Store::State*> Store::KeyState(const versions::Folder& root, std::string_view key,
                                            std::optional<HistoryRef>* ref) {
  ref->reset();
  auto it = index_.find(key);
  if (it == index_.end() || it->second.folder.empty()) return nullptr;
  auto dir = root.OpenVerifiedChild(it->second.folder, false);
  if (!dir) {
    if (dir.error().Is(base::kNotExist)) return nullptr;
    return std::unexpected(dir.error());
  }
  HistoryRef h{it->second.folder, std::move(*dir)};
  State* st = TRY(StateLocked(h));
  ref->emplace(std::move(h));
  return st;
}

base::Result<Store::State*> Store::DocumentState(const versions::Folder& root, std::string_view path,
                                                 std::string_view current, std::optional<HistoryRef>* ref) {
  const std::string key = Key(path, current);
  State* st = TRY(KeyState(root, key, ref));
  if (st == nullptr || st->entries.empty()) {
    if (auto bound = KeyBoundTo(path); bound && *bound != key) st = TRY(KeyState(root, *bound, ref));
  }
  return st;
}

Store::State* Store::LoadedState(std::string_view key, std::string* folder) {
  auto it = index_.find(key);
  if (it == index_.end() || it->second.folder.empty()) return nullptr;
  auto st = states_.find(it->second.folder);
  if (st == states_.end()) return nullptr;
  if (folder) *folder = it->second.folder;
  return &st->second;
}

Store::State* Store::LoadedDocumentState(std::string_view path, std::string_view current, std::string* folder) {
  if (!loaded_) return nullptr;
  const std::string key = Key(path, current);
  State* st = LoadedState(key, folder);
  if (st == nullptr || !st->entries.empty()) return st;
  // As DocumentState: an empty history gives way to the one bound to the path.
  if (auto bound = KeyBoundTo(path); bound && *bound != key) return LoadedState(*bound, folder);
  return st;
}

base::Result<CountResult> Store::Count(std::string_view path, std::string_view current) {
  std::lock_guard lock(mu_);
  const State* st = LoadedDocumentState(path, current, nullptr);
  std::optional<HistoryRef> ref;
  if (st == nullptr) {
    auto root = OpenVersionsRoot(false);
    if (!root) {
      if (root.error().Is(base::kNotExist)) return CountResult{};
      return std::unexpected(root.error());
    }
    TRY(LoadLocked(*root));
    st = TRY(DocumentState(*root, path, current, &ref));
  }
  if (st == nullptr || st->entries.empty()) return CountResult{};
  // Entries are in history order, so the newest is the last.
  return CountResult{static_cast<int64_t>(st->entries.size()), st->entries.back().name};
}

base::Result<std::vector<Entry>> Store::Page(std::string_view path, std::string_view current,
                                             std::string_view cursor, int64_t limit) {
  std::optional<ParsedName> cur;
  if (!cursor.empty()) cur = TRY(ParseEntryName(cursor));
  std::lock_guard lock(mu_);
  // A loaded history answers from memory: a page opens no folder unless a
  // size has to be read from a version file.
  std::string folder;
  std::optional<HistoryRef> ref;
  State* st = LoadedDocumentState(path, current, &folder);
  if (st == nullptr) {
    auto root = OpenVersionsRoot(false);
    if (!root) {
      if (root.error().Is(base::kNotExist)) return std::vector<Entry>{};
      return std::unexpected(root.error());
    }
    TRY(LoadLocked(*root));
    st = TRY(DocumentState(*root, path, current, &ref));
    if (st == nullptr) return std::vector<Entry>{};
  }
  std::vector<Entry>& all = st->entries;
  // The history is kept in order: the versions older than the cursor are a
  // prefix of it, and the page is that prefix's tail, newest first. Only
  // the page's entries are looked at and copied.
  auto end = all.end();
  if (cur) {
    end = std::partition_point(all.begin(), all.end(), [&](const Entry& e) {
      return OrderBefore(e.time.instant, e.seq, e.name, cur->time.instant, cur->seq, cursor);
    });
  }
  const auto older = static_cast<int64_t>(end - all.begin());
  const int64_t take = limit >= 0 && limit < older ? limit : older;
  const auto first = end - take;
  // Sizes held only in encoded copies are read once and kept in the state.
  auto unsized = [](const Entry& e) { return !e.size_known && !e.plain && !e.delta.empty(); };
  if (std::any_of(first, end, unsized)) {
    if (!ref && !folder.empty()) {
      if (auto root = OpenVersionsRoot(false); root) {
        if (auto dir = root->OpenVerifiedChild(folder, false); dir) ref.emplace(HistoryRef{folder, std::move(*dir)});
      }
    }
    for (auto it = first; it != end; ++it) {
      if (!unsized(*it)) continue;
      if (!ref) {
        it->size = 0;
        continue;
      }
      if (auto n = VersionSize(*ref, *it); n) {
        it->size = *n;
        it->size_known = true;
      } else {
        it->size = 0;
      }
    }
  }
  std::vector<Entry> entries(std::make_reverse_iterator(end), std::make_reverse_iterator(first));
  EntriesWithPins(st->meta, entries);
  return entries;
}

base::Result<NewestVersion> Store::Newest(std::string_view path) {
  std::lock_guard lock(mu_);
  auto root = TRY(OpenVersionsRoot(false));
  TRY(LoadLocked(root));
  std::string key = KeyFor(path, "");
  auto it = index_.find(key);
  if (it == index_.end() || it->second.folder.empty()) {
    auto bound = KeyBoundTo(path);
    if (!bound) return base::Fail(internal::NoHistory());
    key = *bound;
    it = index_.find(key);
    if (it->second.folder.empty()) return base::Fail(internal::NoHistory());
  }
  auto dir = root.OpenVerifiedChild(it->second.folder, false);
  if (!dir) {
    if (dir.error().Is(base::kNotExist)) return base::Fail(internal::NoHistory());
    return std::unexpected(dir.error());
  }
  HistoryRef h{it->second.folder, std::move(*dir)};
  State* st = TRY(StateLocked(h));
  if (st->entries.empty()) return base::Fail(internal::NoHistory());
  const Entry newest = st->entries.back();
  std::string bytes = TRY(ReadVersion(h, newest));
  return NewestVersion{key, newest, std::move(bytes)};
}

base::Status Store::Pin(std::string_view key, std::string_view path, std::string_view name) {
  TRY(ParseEntryName(name));
  std::lock_guard lock(mu_);
  auto root = TRY(OpenVersionsRoot(false));
  HistoryRef h = TRY(OpenHistory(root, key, path, false));
  // The pinned version may gain a plain copy: this history is read again
  // next time (the others stay as they are).
  states_.erase(h.folder);
  const std::vector<Entry> entries = TRY(internal::ListEntries(h.root));
  auto e = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return x.name == name; });
  if (e == entries.end()) {
    return base::FailWrap(fmt::format("no version named {} in this history", Quote(name)),
                          base::Error("file does not exist", base::kNotExist, ENOENT));
  }
  if (!e->plain) {
    const std::string bytes = TRY(ReadVersion(h, *e));
    if (auto st = internal::PublishNew(h.root, name, bytes); !st && !st.error().Is(base::kExist)) return st;
  }
  Meta m = TRY(ReadMeta(h.root));
  if (std::find(m.pinned.begin(), m.pinned.end(), name) != m.pinned.end()) return base::Ok();
  m.pinned.emplace_back(name);
  return PublishMeta(h.root, h.folder, m);
}

base::Status Store::Unpin(std::string_view key, std::string_view path, std::string_view name) {
  TRY(ParseEntryName(name));
  std::lock_guard lock(mu_);
  auto root = TRY(OpenVersionsRoot(false));
  HistoryRef h = TRY(OpenHistory(root, key, path, false));
  // Only the record changes: the history's state takes it.
  const std::vector<Entry> entries = TRY(internal::ListEntries(h.root));
  if (std::none_of(entries.begin(), entries.end(), [&](const Entry& x) { return x.name == name; })) {
    return base::Fail(base::Error("file does not exist", base::kNotExist, ENOENT));
  }
  Meta m = TRY(ReadMeta(h.root));
  const size_t before = m.pinned.size();
  std::erase(m.pinned, std::string(name));
  if (m.pinned.size() == before) return base::Ok();
  return PublishMeta(h.root, h.folder, m);
}

base::Result<std::vector<std::string>> Store::Pinned(std::string_view key, std::string_view path) {
  std::lock_guard lock(mu_);
  auto root = OpenVersionsRoot(false);
  if (!root) {
    if (root.error().Is(base::kNotExist)) return std::vector<std::string>{};
    return std::unexpected(root.error());
  }
  auto h = OpenHistory(*root, key, path, false);
  if (!h) {
    if (IsNoHistoryOrMissing(h.error())) return std::vector<std::string>{};
    return std::unexpected(h.error());
  }
  auto m = ReadMeta(h->root);
  if (!m) {
    if (m.error().Is(base::kNotExist)) return std::vector<std::string>{};
    return std::unexpected(m.error());
  }
  return m->pinned;
}

}  // namespace fernwick::versions
