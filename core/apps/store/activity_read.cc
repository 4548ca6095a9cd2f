// Reading activity logs through the process-wide cache.
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>

#include "core/apps/store/activity.h"
#include "core/apps/store/ids.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::pageapps {

namespace {

using Entries = std::shared_ptr<const std::vector<Activity>>;

// At most this many log files are kept; the table starts over when full.
constexpr size_t kMaxCachedLogs = 4096;

struct Cached {
  int64_t size = 0;
  base::SysTime mtime;
  Entries entries;
};

class Cache {
 public:
  // The entries of the log at path, decoded again only when its size or
  // modification time changed.
  Entries Read(const std::string& path) {
    auto info = base::Stat(path);
    if (!info) {
      std::lock_guard lk(mu_);
      table_.erase(path);
      return nullptr;
    }
    {
      std::lock_guard lk(mu_);
      auto it = table_.find(path);
      if (it != table_.end() && it->second.size == info->size && it->second.mtime == info->mtime) {
        return it->second.entries;
      }
    }
    auto decoded = std::make_shared<std::vector<Activity>>();
    if (auto bytes = base::ReadFileLimited(path, 2 * static_cast<size_t>(kActivityLimit))) {
      std::string_view rest = *bytes;
      while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) continue;
        auto v = json::Read(line);
        Activity a;
        if (v && v->IsObject() && json::Decode(*v, &a)) decoded->push_back(std::move(a));
      }
    }
    std::lock_guard lk(mu_);
    if (table_.size() >= kMaxCachedLogs && !table_.contains(path)) table_.clear();
    table_[path] = Cached{info->size, info->mtime, decoded};
    return decoded;
  }

 private:
  std::mutex mu_;
  std::map<std::string, Cached> table_;
};

Cache& TheCache() {
  static Cache* cache = new Cache();  // kept until exit: readers may run during shutdown
  return *cache;
}

// The current log and the previous one. REQUIRES: id is an install id (so
// the paths need no cleaning).
std::array<Entries, 2> BothLogs(const std::string& base, const std::string& id) {
  std::string dir = base;
  dir += "/apps/";
  dir += id;
  dir += '/';
  return {TheCache().Read(dir + std::string(kActivityFile)), TheCache().Read(dir + std::string(kActivityOldFile))};
}

}  // namespace

std::vector<Activity> RecentActivity(const std::string& base, const std::string& id, int n) {
  if (!ValidID(id) || n <= 0) return {};
  // The last n of each file, current first, sorted newest first by
  // reference; only the n given are copied.
  const std::array<Entries, 2> logs = BothLogs(base, id);
  std::vector<const Activity*> joined;
  for (const Entries& log : logs) {
    if (!log) continue;
    size_t take = std::min(log->size(), static_cast<size_t>(n));
    for (size_t i = log->size() - take; i < log->size(); ++i) joined.push_back(&(*log)[i]);
  }
  std::stable_sort(joined.begin(), joined.end(),
                   [](const Activity* a, const Activity* b) { return Before(b->at, a->at); });
  if (joined.size() > static_cast<size_t>(n)) joined.resize(static_cast<size_t>(n));
  std::vector<Activity> out;
  out.reserve(joined.size());
  for (const Activity* a : joined) out.push_back(*a);
  return out;
}

int64_t ClipboardReads(const std::string& base, const std::string& id) {
  if (!ValidID(id)) return 0;
  int64_t total = 0;
  for (const Entries& log : BothLogs(base, id)) {
    if (!log) continue;
    for (const Activity& a : *log) {
      if (a.kind == "clipboard-read") total += a.reads;
    }
  }
  return total;
}

}  // namespace fernwick::pageapps
