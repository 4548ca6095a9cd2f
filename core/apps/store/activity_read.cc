// Reading activity logs through the process-wide cache.
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/apps/store/activity.h"
#include "core/apps/store/ids.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::pageapps {

// A decoded log file: its entries, oldest first, in pieces (each piece
// what one look at the file added), and the sum of its clipboard reads
// (counted once, when decoded).
struct DecodedLog {
  std::vector<std::shared_ptr<const std::vector<Activity>>> pieces;
  int64_t clipboard_reads = 0;
};

namespace {

using Entries = std::shared_ptr<const DecodedLog>;

// At most this many log files are kept; the table starts over when full.
constexpr size_t kMaxCachedLogs = 4096;
// A log grown in more pieces than this is made one piece again.
constexpr size_t kMaxPieces = 64;

struct Cached {
  int64_t size = 0;
  base::SysTime mtime;
  uint64_t dev = 0, ino = 0;
  int64_t consumed = 0;  // bytes decoded: every whole line up to here
  Entries entries;
};

// Decodes the whole lines of bytes onto *out (adding their clipboard reads
// to *reads); the bytes taken, up to the last line feed.
size_t DecodeLines(std::string_view bytes, std::vector<Activity>* out, int64_t* reads) {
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
    if (a.kind == "clipboard-read") *reads += a.reads;
    out->push_back(std::move(a));
  }
  return taken;
}

class Cache {
 public:
  // The entries of the log at path, decoded again only when its size or
  // modification time changed; a log that only grew since (the same file,
  // longer) has only its new lines decoded.
  Entries Read(const std::string& path) {
    auto info = base::Stat(path);
    if (!info) {
      std::lock_guard lk(mu_);
      table_.erase(path);
      return nullptr;
    }
    std::optional<Cached> before;
    {
      std::lock_guard lk(mu_);
      auto it = table_.find(path);
      if (it != table_.end() && it->second.size == info->size && it->second.mtime == info->mtime) {
        return it->second.entries;
      }
      if (it != table_.end()) before = it->second;
    }
    const bool grew = before && before->dev == info->dev && before->ino == info->ino && info->size > before->size;
    const int64_t from = grew ? before->consumed : 0;
    auto decoded = std::make_shared<DecodedLog>();
    auto piece = std::make_shared<std::vector<Activity>>();
    base::FileInfo opened;
    int64_t consumed = from;
    if (auto bytes = base::ReadFileFrom(path, from, 2 * static_cast<size_t>(kActivityLimit), &opened)) {
      if (grew && (opened.dev != before->dev || opened.ino != before->ino)) {
        // Moved aside between the look and the read: read it whole.
        std::lock_guard lk(mu_);
        table_.erase(path);
        return Read(path);
      }
      consumed += static_cast<int64_t>(DecodeLines(*bytes, piece.get(), &decoded->clipboard_reads));
    }
    if (grew) {
      decoded->pieces = before->entries->pieces;
      decoded->clipboard_reads += before->entries->clipboard_reads;
    }
    if (!piece->empty()) decoded->pieces.push_back(std::move(piece));
    if (decoded->pieces.size() > kMaxPieces) {
      auto whole = std::make_shared<std::vector<Activity>>();
      for (const auto& p : decoded->pieces) whole->insert(whole->end(), p->begin(), p->end());
      decoded->pieces = {std::move(whole)};
    }
    std::lock_guard lk(mu_);
    if (table_.size() >= kMaxCachedLogs && !table_.contains(path)) table_.clear();
    table_[path] = Cached{info->size, info->mtime, opened.dev, opened.ino, consumed, decoded};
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
    // The file's last n entries, from its last pieces.
    const size_t first = joined.size();
    for (auto p = log->pieces.rbegin(); p != log->pieces.rend() && joined.size() - first < static_cast<size_t>(n);
         ++p) {
      for (auto e = (*p)->rbegin(); e != (*p)->rend() && joined.size() - first < static_cast<size_t>(n); ++e)
        joined.push_back(&*e);
    }
    std::reverse(joined.begin() + static_cast<ptrdiff_t>(first), joined.end());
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
