// Reading activity logs through the process-wide cache.
#include <algorithm>
#include <array>
#include <atomic>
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

// A decoded log file: its entries, oldest first, in runs of chunks that later
// decodings of the same growing file share, and the sum of its clipboard
// reads.
struct DecodedLog {
  // Entries made in place, once each, and never moved: a decoded log sees
  // the first `count` of a chunk, and a later decoding of the same growing
  // file puts its new entries in the chunk past them while the views taken
  // before still see only theirs. Of decodings that go on from the same
  // end, the one that claims the next slot first puts there; the others
  // start a chunk of their own.
  class Chunk {
   public:
    // Room for capacity entries, each made only when put (the memory of a
    // slot is first touched then).
    explicit Chunk(size_t capacity)
        : slots_(std::allocator<Activity>().allocate(capacity)), capacity_(capacity) {}
    ~Chunk() {
      const size_t made = end_.load(std::memory_order_relaxed);
      for (size_t i = 0; i < made; ++i) std::destroy_at(slots_ + i);
      std::allocator<Activity>().deallocate(slots_, capacity_);
    }
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    size_t capacity() const { return capacity_; }
    // Moves a into slot at when no entry was put there yet and there is
    // room; false (a untouched) otherwise.
    bool Put(size_t at, Activity& a) {
      if (at >= capacity_) return false;
      size_t expected = at;
      if (!end_.compare_exchange_strong(expected, at + 1, std::memory_order_relaxed)) return false;
      std::construct_at(slots_ + at, std::move(a));
      return true;
    }
    // REQUIRES: slot i was put by the decoding that made the caller's log,
    // which the cache's lock handed over after the put.
    const Activity& operator[](size_t i) const { return slots_[i]; }

   private:
    Activity* const slots_;
    const size_t capacity_;
    std::atomic<size_t> end_{0};  // the slots claimed, each made by its claimer
  };
  // The first chunk of a log holds this many entries, each next one twice
  // as many up to the last size: a small log takes little room, and a log
  // of 2 MiB (some 15,000 entries) is a few dozen chunks, which a later
  // decoding copies by reference.
  static constexpr size_t kFirstChunk = 16;
  static constexpr size_t kLastChunk = 512;

  struct Run {
    std::shared_ptr<Chunk> chunk;
    size_t count = 0;  // the chunk's first entries that are this log's
  };
  std::vector<Run> runs;
  int64_t clipboard_reads = 0;

  // Takes a as the newest entry.
  void Append(Activity& a) {
    if (!runs.empty() && runs.back().chunk->Put(runs.back().count, a)) {
      ++runs.back().count;
      return;
    }
    const size_t capacity = runs.empty() ? kFirstChunk : std::min(2 * runs.back().chunk->capacity(), kLastChunk);
    auto chunk = std::make_shared<Chunk>(capacity);
    (void)chunk->Put(0, a);  // a new chunk's first slot is free
    runs.push_back({std::move(chunk), 1});
  }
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
    log.Append(a);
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
    for (auto run = log->runs.rbegin(); run != log->runs.rend() && left > 0; ++run) {
      const size_t take = std::min(run->count, left);
      for (size_t i = run->count; i-- > run->count - take;) joined.push_back(&(*run->chunk)[i]);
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
