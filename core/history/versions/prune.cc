// Reading a named version, retention pruning of histories and the removal of
// expired provisional histories.
#include <sys/stat.h>

#include <algorithm>

#include "core/history/versions/codec.h"
#include "core/history/versions/retention.h"
#include "core/history/versions/store.h"

namespace fernwick::versions {
namespace {

constexpr auto kPruneInterval = std::chrono::hours(1);
constexpr auto kProvisionalLifetime = std::chrono::seconds(604800);
constexpr size_t kAlwaysKept = 20;

// True when "updatedAt" reads as a time more than 7 days before now.
bool ProvisionalExpired(std::string_view updated_at, SysTime now) {
  int y, mo, d, h, mi, s;
  char zone[16] = {0};
  const std::string text(updated_at);
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%15s", &y, &mo, &d, &h, &mi, &s, zone) != 7) return false;
  std::string z = zone;
  // A fraction of the second may come before the zone.
  if (!z.empty() && z[0] == '.') {
    size_t i = 1;
    while (i < z.size() && std::isdigit(static_cast<unsigned char>(z[i]))) ++i;
    if (i == 1) return false;
    z = z.substr(i);
  }
  int offset = 0;
  if (z == "Z" || z == "z") {
    offset = 0;
  } else if (z.size() == 6 && (z[0] == '+' || z[0] == '-') && z[3] == ':') {
    offset = (std::atoi(z.substr(1, 2).c_str()) * 3600 + std::atoi(z.substr(4, 2).c_str()) * 60) *
             (z[0] == '-' ? -1 : 1);
  } else {
    return false;
  }
  const int64_t secs = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset;
  return now - SysTime(std::chrono::seconds(secs)) > kProvisionalLifetime;
}

}  // namespace

base::Result<std::string> Store::Read(std::string_view key, std::string_view path, std::string_view name) {
  TRY(ParseEntryName(name));
  std::lock_guard lock(mu_);
  auto root = TRY(OpenVersionsRoot(false));
  HistoryRef h = TRY(OpenHistory(root, key, path, false));
  State* st = TRY(StateLocked(h));
  auto e = std::find_if(st->entries.rbegin(), st->entries.rend(), [&](const Entry& x) { return x.name == name; });
  if (e == st->entries.rend()) return base::Fail(base::Error("file does not exist", base::kNotExist, ENOENT));
  const Entry found = *e;
  return ReadVersion(h, found);
}

void Store::MaybePrune(std::string_view key, std::string_view path) {
  std::lock_guard lock(mu_);
  const SysTime now = NowLocked().instant;
  if (auto it = last_prune_.find(key); it != last_prune_.end() && now - it->second < kPruneInterval) return;
  auto root = OpenVersionsRoot(false);
  if (!root) return;
  auto h = OpenHistory(*root, key, path, false);
  if (!h) return;
  last_prune_[std::string(key)] = now;
  PruneDir(*h, now);
}

void Store::PruneAll() {
  std::vector<std::string> folders;
  SysTime now;
  {
    std::lock_guard lock(mu_);
    auto root = OpenVersionsRoot(false);
    if (!root || !LoadLocked(*root)) return;
    auto names = root->Names();
    if (!names) return;
    for (const std::string& n : *names) {
      auto st = root->Lstat(n);
      if (st && S_ISDIR(st->st_mode)) folders.push_back(n);
    }
    now = NowLocked().instant;
  }
  for (const std::string& f : folders) {
    if (stop_pruning_) return;
    std::lock_guard lock(mu_);
    PruneFolder(f, now);
  }
}

void Store::PruneFolder(std::string_view folder, SysTime now) {
  // Pruning changes this history only.
  if (auto it = states_.find(folder); it != states_.end()) states_.erase(it);
  auto root = OpenVersionsRoot(false);
  if (!root) return;
  auto dir = root->OpenVerifiedChild(folder, false);
  if (!dir) return;
  auto m = ReadMeta(*dir);
  if (m && m->provisional && m->pinned.empty() && ProvisionalExpired(m->updated_at, now)) {
    dir->Close();
    if (root->RemoveAll(folder)) {
      auto it = index_.find(m->key);
      if (it != index_.end() && it->second.folder == folder) index_.erase(it);
    }
    return;
  }
  HistoryRef h{std::string(folder), std::move(*dir)};
  PruneDir(h, now);
  if (m && !m->key.empty()) last_prune_[m->key] = now;
}

void Store::PruneDir(HistoryRef& h, SysTime now) {
  auto listed = internal::ListEntries(h.root);
  // What the store keeps of this history stands while pruning leaves the
  // folder as it was and the folder holds what the store knows of: on a
  // long history the next save would otherwise list it again.
  auto kept_matches = [&] {
    auto it = states_.find(h.folder);
    return it != states_.end() && std::equal(it->second.entries.begin(), it->second.entries.end(),
                                             listed->begin(), listed->end(),
                                             [](const Entry& a, const Entry& b) { return a.name == b.name; });
  };
  if (!listed || !kept_matches()) states_.erase(h.folder);
  if (!listed) return;
  bool usable = false;
  const std::set<std::string> pins = internal::ReadPins(h.root, &usable);
  if (!usable) return;
  std::vector<const Entry*> candidates;
  std::vector<SysTime> times;
  for (const Entry& e : *listed) {
    if (pins.contains(e.name)) continue;
    candidates.push_back(&e);
    times.push_back(e.time.instant);
  }
  const std::vector<bool> keep = Retained(times, now, 0);
  std::set<std::string> removed;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const size_t from_newest = candidates.size() - 1 - i;
    if (from_newest < kAlwaysKept || keep[i]) continue;
    (void)internal::RemoveVersion(h.root, *candidates[i]);
    removed.insert(candidates[i]->name);
  }
  (void)h.root.Sync();
  bool changed = !removed.empty();
  if (!changed) {  // the folder is still as listed
    (void)internal::DropStaleTwins(h.root, *listed, pins, true, &changed);
  } else if (auto after = internal::ListEntries(h.root); after) {
    (void)internal::DropStaleTwins(h.root, *after, pins);
  }
  (void)internal::CollectKeyframes(h.root, &changed);
  if (changed) states_.erase(h.folder);
  RecomputeChanges(h, *listed, removed);
}

void Store::RecomputeChanges(HistoryRef& h, const std::vector<Entry>& before, const std::set<std::string>& removed) {
  if (removed.empty()) return;
  // Read versions from the files as they are now (plain copies of removed
  // twins are gone, encoded copies remain where kept).
  auto now_listed = internal::ListEntries(h.root);
  if (!now_listed) return;
  std::map<std::string, const Entry*> current;
  for (const Entry& e : *now_listed) current[e.name] = &e;
  auto read = [&](const std::string& name) -> std::optional<std::string> {
    auto it = current.find(name);
    if (it == current.end()) return std::nullopt;
    auto bytes = ReadVersion(h, *it->second);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  std::map<std::string, Change> made;
  for (size_t i = 1; i < before.size(); ++i) {
    if (removed.contains(before[i].name) || !removed.contains(before[i - 1].name)) continue;
    const Entry* earlier = nullptr;
    for (size_t j = i; j-- > 0;) {
      if (!removed.contains(before[j].name)) {
        earlier = &before[j];
        break;
      }
    }
    if (!earlier) {
      Change c;
      c.first = true;
      made[before[i].name] = c;
      continue;
    }
    auto a = read(earlier->name);
    auto b = read(before[i].name);
    Change c;
    if (a && b && Describe(*a, true, *b, &c)) made[before[i].name] = c;
  }
  if (made.empty()) return;
  auto m = ReadMeta(h.root);
  if (!m) return;
  (void)WriteMeta(h.root, h.folder, m->key, m->abs_path, made);
}

}  // namespace fernwick::versions
