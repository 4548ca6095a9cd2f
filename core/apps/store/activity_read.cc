// Reading activity logs through the process-wide cache.
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/apps/store/activity.h"
#include "core/apps/store/ids.h"
#include "lib/base/file_util.h"
#include "lib/base/stream_file.h"
#include "lib/json/reader.h"

namespace fernwick::pageapps {

// A decoded log file: its entries, oldest first, in parts that later
// decodings of the same growing file share (each newer part at most half
// the size of the one before, so there are few parts and each entry is
// copied a few times over the life of a log), and the sum of its clipboard
// reads.
struct DecodedLog {
  std::vector<std::shared_ptr<const std::vector<Activity>>> parts;
  int64_t clipboard_reads = 0;
};

namespace {

using Entries = std::shared_ptr<const DecodedLog>;

// At most this many log files are kept; the table starts over when full.
constexpr size_t kMaxCachedLogs = 4096;

struct Cached {
  int64_t size = 0;
  base::SysTime mtime;
  uint64_t dev = 0, ino = 0;  // 0: the file may not be read on from `done`
  int64_t done = 0;           // the end of the last whole line decoded
  Entries entries;
};

// Decodes the whole lines of bytes onto log; the bytes after the last
// newline are left for a later read. Gives how many bytes were taken.
size_t DecodeLines(std::string_view bytes, DecodedLog& log) {
  auto part = std::make_shared<std::vector<Activity>>();
  size_t taken = 0;
  while (taken < bytes.size()) {
    size_t end = bytes.find('\n', taken);
    if (end == std::string_view::npos) break;
    std::string_view line = bytes.substr(taken, end - taken);
    taken = end + 1;
    if (line.empty()) continue;
    auto v = json::Read(line);
    Activity a;
    if (!v || !v->IsObject() || !json::Decode(*v, &a)) continue;
    if (a.kind == "clipboard-read") log.clipboard_reads += a.reads;
    part->push_back(std::move(a));
  }
  if (part->empty()) return taken;
  log.parts.push_back(std::move(part));
  // A part no bigger than the one after it is joined to it.
  while (log.parts.size() >= 2 && log.parts[log.parts.size() - 2]->size() <= 2 * log.parts.back()->size()) {
    const auto& older = *log.parts[log.parts.size() - 2];
    const auto& newer = *log.parts.back();
    auto joined = std::make_shared<std::vector<Activity>>();
    joined->reserve(older.size() + newer.size());
    joined->insert(joined->end(), older.begin(), older.end());
    joined->insert(joined->end(), newer.begin(), newer.end());
    log.parts.pop_back();
    log.parts.back() = std::move(joined);
  }
  return taken;
}

// The bytes of path from off to its end (at most limit of them), when the
// file read is still the file dev/ino.
std::optional<std::string> ReadOn(const std::string& path, uint64_t dev, uint64_t ino, int64_t off, size_t limit) {
  base::FileInfo opened;
  auto bytes = base::ReadFileFrom(path, off, limit, &opened);
  if (!bytes || opened.dev != dev || opened.ino != ino) return std::nullopt;
  return std::move(*bytes);
}

class Cache {
 public:
  // The entries of the log at path, decoded again only when its size or
  // modification time changed; a log that only grew (the same file, longer)
  // has just its new lines decoded.
  Entries Read(const std::string& path) {
    auto info = base::Stat(path);
    if (!info) {
      std::lock_guard lk(mu_);
      table_.erase(path);
      return nullptr;
    }
    std::optional<Cached> was;
    {
      std::lock_guard lk(mu_);
      auto it = table_.find(path);
      if (it != table_.end()) {
        const Cached& c = it->second;
        if (c.size == info->size && c.mtime == info->mtime && c.done == c.size) return c.entries;
        was = c;
      }
    }
    const size_t limit = 2 * static_cast<size_t>(kActivityLimit);
    Cached now{.size = info->size, .mtime = info->mtime};
    if (was && was->ino != 0 && was->dev == info->dev && was->ino == info->ino && info->size > was->done) {
      if (auto bytes = ReadOn(path, info->dev, info->ino, was->done, limit)) {
        auto decoded = std::make_shared<DecodedLog>(*was->entries);
        now.done = was->done + static_cast<int64_t>(DecodeLines(*bytes, *decoded));
        now.dev = info->dev;
        now.ino = info->ino;
        now.entries = std::move(decoded);
      }
    }
    if (!now.entries) {
      auto decoded = std::make_shared<DecodedLog>();
      if (auto bytes = base::ReadFileLimited(path, limit)) {
        now.done = static_cast<int64_t>(DecodeLines(*bytes, *decoded));
        // Read on from there next time only if no other file took the name
        // meanwhile and the bytes were all there was.
        auto after = base::Stat(path);
        if (after && after->dev == info->dev && after->ino == info->ino &&
            static_cast<int64_t>(bytes->size()) == info->size) {
          now.dev = info->dev;
          now.ino = info->ino;
        }
      }
      now.entries = std::move(decoded);
    }
    std::lock_guard lk(mu_);
    if (table_.size() >= kMaxCachedLogs && !table_.contains(path)) table_.clear();
    Entries out = now.entries;
    table_[path] = std::move(now);
    return out;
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
    const size_t first = joined.size();
    size_t left = static_cast<size_t>(n);
    for (auto part = log->parts.rbegin(); part != log->parts.rend() && left > 0; ++part) {
      const std::vector<Activity>& entries = **part;
      const size_t take = std::min(entries.size(), left);
      for (size_t i = entries.size(); i-- > entries.size() - take;) joined.push_back(&entries[i]);
      left -= take;
    }
    std::reverse(joined.begin() + static_cast<std::ptrdiff_t>(first), joined.end());  // oldest first again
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
