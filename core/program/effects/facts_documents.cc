// The document rows of the facts: the recent documents and the ones open
// now, with their addresses and how many versions each keeps (remembered
// per file until it or its history moves).
#include "core/program/effects/facts.h"

#include <sys/stat.h>
#include <set>

#include "core/history/versions/folder.h"
#include "core/pages/session/manager.h"
#include "core/program/doc_access/history_page.h"
#include "core/program/sites/sites.h"
#include "core/shell/state/core_state.h"
#include "lib/base/filepath.h"

namespace fernwick::host {

namespace fp = base::filepath;

std::optional<FactGatherer::Stat> FactGatherer::RegularFile(const std::string& path) {
  struct stat s;
  if (::stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return std::nullopt;
  return Stat{.size = s.st_size, .mod = static_cast<int64_t>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec};
}

int64_t FactGatherer::VersionsKept(const std::string& path, const std::vector<appcore::FolderFact>& folders) {
  return VersionsKeptAt(path, folders, RegularFile(path).value_or(Stat{}));
}

int64_t FactGatherer::VersionsKeptAt(const std::string& path, const std::vector<appcore::FolderFact>& folders,
                                     Stat st) {
  // A document inside a served folder keeps its history there.
  std::string folder_id, doc = path;
  const appcore::FolderFact* served = nullptr;
  for (const appcore::FolderFact& f : folders) {
    if (!f.served || !FolderContains(f.path, path)) continue;
    if (!served || f.path.size() > served->path.size()) served = &f;
  }
  if (served) {
    if (auto rel = fp::Rel(served->path, path)) {
      folder_id = served->id;
      doc = *rel;
    }
  }
  std::optional<Kept> cached;
  {
    std::lock_guard lk(mu_);
    if (auto it = kept_.find(path); it != kept_.end()) cached = it->second;
  }
  const uint64_t changes = versions::NameChanges();
  const auto now = std::chrono::steady_clock::now();
  if (cached && cached->at == st) {
    // Nothing of this process's single-file versions moved since the head
    // was last confirmed: it has not moved either.
    if (folder_id.empty() && cached->changes == changes && now - cached->confirmed < kHeadFresh) {
      return cached->count;
    }
    // The head of the history tells whether a version came without the file changing.
    auto head = flows::ReadHistoryPage(a_, folder_id, doc, "", 1);
    if (head && (head->empty() || head->front().id == cached->newest)) {
      std::lock_guard lk(mu_);
      if (auto it = kept_.find(path); it != kept_.end() && it->second.at == st) {
        it->second.changes = changes;
        it->second.confirmed = now;
      }
      return cached->count;
    }
  }
  Kept fresh{.count = 0, .at = st, .changes = changes, .confirmed = now};
  if (auto counted = flows::CountHistoryNewest(a_, folder_id, doc)) {
    fresh.count = counted->count;
    fresh.newest = counted->newest;
  } else {
    a_.Logf("Could not read how many versions {} has kept: {}", path, counted.error().message());
    if (cached) return cached->count;
  }
  std::lock_guard lk(mu_);
  if (kept_.size() >= kMaxVersionCounts && !kept_.contains(path)) kept_.erase(kept_.begin());
  kept_[path] = fresh;
  return fresh.count;
}

std::vector<appcore::DocumentFact> FactGatherer::Documents(const std::vector<appcore::FolderFact>& folders) {
  // The documents open now and their addresses, first address first.
  std::vector<std::pair<std::string, std::string>> open;
  std::map<std::string, std::string> address;
  {
    std::lock_guard lk(a_.mu);
    for (const auto& site : a_.sites) {
      if (!site || site->Closed() || !site->sessions) continue;
      for (const server::session::RegistrationInfo& reg : site->sessions->Registrations()) {
        auto file = site->sessions->LookupByPath(reg.path);
        if (!file) continue;
        const std::string path = file->Path();
        if (address.contains(path)) continue;
        address[path] = site->URL(file->Rel());
        open.emplace_back(path, address[path]);
      }
    }
  }
  std::vector<recents::Entry> recents;
  std::set<std::string> forgotten;
  if (a_.rt->core) {
    recents = a_.rt->core->RecentEntries();
    forgotten = a_.rt->core->ForgottenPaths();
  }
  std::vector<appcore::DocumentFact> out;
  std::set<std::string> listed;
  auto add = [&](const std::string& id, const std::string& path, std::optional<appcore::Time> opened_at) {
    if (forgotten.contains(path) || !listed.insert(path).second) return;
    appcore::DocumentFact d{.id = id, .name = fp::Base(path), .path = path};
    d.folder_id = NearestFolderAbove(path, folders);
    d.opened_at = opened_at;
    if (auto it = address.find(path); it != address.end()) {
      d.url = it->second;
      d.open_now = true;
    }
    const std::optional<Stat> at = RegularFile(path);
    d.file_missing = !at;
    d.versions_kept = VersionsKeptAt(path, folders, at.value_or(Stat{}));
    out.push_back(std::move(d));
  };
  for (const recents::Entry& e : recents) add(e.id, e.path, e.opened_at);
  for (const auto& [path, url] : open) add(corestate::DocumentID(path), path, std::nullopt);
  return out;
}

}  // namespace fernwick::host
