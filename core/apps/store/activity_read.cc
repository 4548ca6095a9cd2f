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

// A decoded log file: its entries, oldest first, and the sum of its
// clipboard reads (counted once, when decoded).
struct DecodedLog {
  std::vector<Activity> entries;
  int64_t clipboard_reads = 0;
};

namespace {

using Entries = std::shared_ptr<const DecodedLog>;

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
    auto decoded = std::make_shared<DecodedLog>();
    if (auto bytes = base::ReadFileLimited(path, 2 * static_cast<size_t>(kActivityLimit))) {
      std::string_view rest = *bytes;
      while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) continue;
        auto v = json::Read(line);
        Activity a;
        if (!v || !v->IsObject() || !json::Decode(*v, &a)) continue;
        if (a.kind == "clipboard-read") decoded->clipboard_reads += a.reads;
        decoded->entries.push_back(std::move(a));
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

ActivityView ViewActivity(const std::string& base, const std::string& id) {
  ActivityView out;
  if (!ValidID(id)) return out;
  out.logs = BothLogs(base, id);
  for (const Entries& log : out.logs) {
    if (log) out.clipboard_reads += log->clipboard_reads;
  }
  return out;
}

std::vector<const Activity*> ActivityView::Recent(int n) const {
  // The last n of each file, current first, sorted newest first.
  std::vector<const Activity*> joined;
  if (n <= 0) return joined;
  for (const Entries& log : logs) {
    if (!log) continue;
    const std::vector<Activity>& entries = log->entries;
    size_t take = std::min(entries.size(), static_cast<size_t>(n));
    for (size_t i = entries.size() - take; i < entries.size(); ++i) joined.push_back(&entries[i]);
  }
  std::stable_sort(joined.begin(), joined.end(),
                   [](const Activity* a, const Activity* b) { return Before(b->at, a->at); });
  if (joined.size() > static_cast<size_t>(n)) joined.resize(static_cast<size_t>(n));
  return joined;
}

ActivitySummary SummarizeActivity(const std::string& base, const std::string& id, int n) {
  const ActivityView view = ViewActivity(base, id);
  ActivitySummary out{.clipboard_reads = view.clipboard_reads};
  const std::vector<const Activity*> recent = view.Recent(n);
  out.recent.reserve(recent.size());
  for (const Activity* a : recent) out.recent.push_back(*a);
  return out;
}

std::vector<Activity> RecentActivity(const std::string& base, const std::string& id, int n) {
  if (n <= 0) return {};
  return SummarizeActivity(base, id, n).recent;
}

int64_t ClipboardReads(const std::string& base, const std::string& id) {
  return SummarizeActivity(base, id, 0).clipboard_reads;
}

}  // namespace fernwick::pageapps
