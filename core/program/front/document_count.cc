#include "core/program/front/document_count.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::host {
namespace {

struct Child {
  std::string name;
  bool dir = false;
};

// One open folder of the walk: the entries read from it (at most what the
// remaining visits can reach) and the next one to visit.
struct Level {
  int fd = -1;
  std::vector<Child> children;
  size_t next = 0;
};

// Reads at most limit entries of the folder open at fd (which it takes).
std::vector<Child> ReadChildren(int fd, int64_t limit) {
  std::vector<Child> out;
  int dup = ::dup(fd);
  if (dup < 0) return out;
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return out;
  }
  while (static_cast<int64_t>(out.size()) < limit) {
    dirent* e = ::readdir(d);
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      dir = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::string(name), dir});
  }
  ::closedir(d);
  return out;
}

}  // namespace

bool IsDocumentName(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  return base::EqualFold(ext, "htm") || base::EqualFold(ext, "html") || base::EqualFold(ext, "fernwick");
}

int64_t CountDocuments(const std::string& folder) {
  if (base::filepath::Base(folder).starts_with('.')) return 0;
  int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return 0;
  int64_t visits = 1;  // the folder itself
  int64_t found = 0;
  std::vector<Level> stack;
  stack.push_back({root, ReadChildren(root, kMaxCountVisits - visits + 1), 0});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.children.size()) {
      ::close(top.fd);
      stack.pop_back();
      continue;
    }
    const Child& c = top.children[top.next++];
    if (++visits > kMaxCountVisits) break;
    if (!c.dir) {
      if (IsDocumentName(c.name)) ++found;
      continue;
    }
    if (c.name.starts_with('.')) continue;
    int fd = ::openat(top.fd, c.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    std::vector<Child> children = ReadChildren(fd, kMaxCountVisits - visits + 1);
    stack.push_back({fd, std::move(children), 0});
  }
  for (Level& l : stack) ::close(l.fd);
  return found;
}

DocumentCounts::DocumentCounts(std::function<int64_t(const std::string&)> count)
    : count_(count ? std::move(count) : CountDocuments) {}

int64_t DocumentCounts::Count(const std::string& folder, std::chrono::system_clock::time_point now) {
  {
    std::lock_guard lk(mu_);
    if (auto it = counts_.find(folder); it != counts_.end() && now - it->second.at < kCountFresh) {
      return it->second.n;
    }
  }
  const int64_t n = count_(folder);
  std::lock_guard lk(mu_);
  if (counts_.size() >= kMaxCountedFolders && !counts_.contains(folder)) {
    auto oldest = counts_.begin();
    for (auto it = counts_.begin(); it != counts_.end(); ++it) {
      if (it->second.at < oldest->second.at) oldest = it;
    }
    counts_.erase(oldest);
  }
  counts_[folder] = {n, now};
  return n;
}

}  // namespace fernwick::host
