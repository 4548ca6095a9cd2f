#include "core/served/watch/root_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/base/file_util.h"

namespace fernwick::servedwatch {
namespace {

constexpr int64_t kSettleMs = 1000;

bool EndsWithFold(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); i++) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool IsPage(std::string_view rel) { return EndsWithFold(rel, ".html") || EndsWithFold(rel, ".fernwick"); }

// Copies known's entries at and below folder (a relative path; "" the
// whole folder) that current lacks into current.
void KeepKnown(const std::map<std::string, WatchEntry>& known, const std::string& folder, bool self,
               std::map<std::string, WatchEntry>* current) {
  if (self) {
    if (auto it = known.find(folder); it != known.end()) current->emplace(it->first, it->second);
  }
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  for (auto it = known.lower_bound(prefix); it != known.end() && it->first.starts_with(prefix); ++it)
    current->emplace(it->first, it->second);
}

}  // namespace

bool WatcherIgnored(std::string_view rel) {
  size_t start = 0;
  while (start <= rel.size()) {
    const size_t slash = rel.find('/', start);
    const std::string_view seg =
        rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.starts_with('.') || seg == "node_modules" || seg == "sites-versions" || seg == "tailwindcss" ||
        seg == "Thumbs.db")
      return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

bool IsWatchedAssetName(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(last.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".js" || ext == ".css" || ext == ".mjs";
}

base::Result<std::vector<DirEntry>> ListFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::FailErrno("servedwatch: open " + dir, errno);
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int e = errno;
    ::close(fd);
    return base::FailErrno("servedwatch: list " + dir, e);
  }
  std::vector<DirEntry> out;
  errno = 0;
  while (struct dirent* de = ::readdir(d)) {
    const std::string_view name = de->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{std::string(name), std::nullopt};
    struct stat st {};
    if (::fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.entry = WatchEntry{S_ISDIR(st.st_mode), static_cast<int64_t>(st.st_size),
                               int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
    } else if (errno == ENOENT) {
      errno = 0;
      continue;
    }
    out.push_back(std::move(entry));
    errno = 0;
  }
  const int e = errno;
  ::closedir(d);
  if (e != 0) return base::FailErrno("servedwatch: list " + dir, e);
  return out;
}

RootWatcher::RootWatcher(std::string root_id, std::string base_dir, WatcherHooks hooks, Lister list)
    : root_id_(std::move(root_id)), base_dir_(std::move(base_dir)), hooks_(std::move(hooks)), list_(std::move(list)) {}

std::map<std::string, WatchEntry> RootWatcher::Snapshot() const {
  std::map<std::string, WatchEntry> current;
  // Folders still to list, by relative path ("" the folder itself).
  std::vector<std::string> todo = {""};
  while (!todo.empty()) {
    const std::string folder = std::move(todo.back());
    todo.pop_back();
    auto entries = list_(folder.empty() ? base_dir_ : base_dir_ + "/" + folder);
    if (!entries) {
      KeepKnown(known_, folder, false, &current);
      continue;
    }
    for (DirEntry& de : *entries) {
      std::string rel = folder.empty() ? std::move(de.name) : folder + "/" + de.name;
      if (WatcherIgnored(rel)) continue;
      if (!de.entry) {
        KeepKnown(known_, rel, true, &current);
        continue;
      }
      if (de.entry->is_dir) todo.push_back(rel);
      current.insert_or_assign(std::move(rel), *de.entry);
    }
  }
  return current;
}

void RootWatcher::Prime() { known_ = Snapshot(); }

void RootWatcher::Examine(int64_t tick) {
  std::map<std::string, WatchEntry> current = Snapshot();
  for (const auto& [rel, entry] : current) {
    auto k = known_.find(rel);
    if (k != known_.end() && k->second == entry) {
      pending_.erase(rel);
      continue;
    }
    auto p = pending_.find(rel);
    if (p == pending_.end() || !(p->second.entry == entry)) {
      const std::string event = k != known_.end() ? "change" : (entry.is_dir ? "addDir" : "add");
      pending_.insert_or_assign(rel, Pending{entry, event, tick});
      continue;
    }
    if (tick - p->second.since < kSettleMs) continue;
    const std::string event = p->second.event;
    pending_.erase(p);
    known_.insert_or_assign(rel, entry);
    Publish(event, rel, entry);
  }
  for (auto k = known_.begin(); k != known_.end();) {
    if (current.contains(k->first)) {
      ++k;
      continue;
    }
    const std::string rel = k->first;
    const WatchEntry last = k->second;
    k = known_.erase(k);
    Publish(last.is_dir ? "unlinkDir" : "unlink", rel, last);
  }
}

void RootWatcher::Publish(const std::string& event, const std::string& rel, const WatchEntry& e) {
  if (hooks_.change) hooks_.change(event, rel);
  if (e.is_dir) return;
  if (hooks_.file_changed && IsWatchedAssetName(rel) && (event == "add" || event == "change" || event == "unlink"))
    hooks_.file_changed(event, rel, e);
  if (!IsPage(rel)) return;
  if (event == "change" && hooks_.catch_up) {
    if (auto bytes = base::ReadFile(base_dir_ + "/" + rel)) hooks_.catch_up(rel, *bytes);
  }
  if (hooks_.observe && (event == "add" || event == "change" || event == "unlink")) hooks_.observe(event, rel);
}

}  // namespace fernwick::servedwatch
