#include "core/apps/host/activity_counts.h"

namespace fernwick::appshost {

namespace {

std::string FilesKey(const std::string& id, const std::string& root) {
  std::string key = id;
  key.push_back('\0');
  key += root;
  return key;
}

pageapps::Activity FilesEntry(std::string root, int64_t reads, int64_t writes, int64_t trashed) {
  pageapps::Activity e;
  e.kind = "files";
  e.root = std::move(root);
  e.reads = reads;
  e.writes = writes;
  e.trashed = trashed;
  return e;
}

pageapps::Activity ClipboardEntry(int64_t reads) {
  pageapps::Activity e;
  e.kind = "clipboard-read";
  e.reads = reads;
  return e;
}

}  // namespace

void ActivityCounts::SetClock(Clock now) {
  std::lock_guard lk(mu_);
  now_ = std::move(now);
}

std::chrono::system_clock::time_point ActivityCounts::NowLocked() const {
  return now_ ? now_() : std::chrono::system_clock::now();
}

std::optional<pageapps::Activity> ActivityCounts::ClipboardRead(const std::string& id) {
  std::lock_guard lk(mu_);
  Clip& c = clip_[id];
  ++c.reads;
  const auto now = NowLocked();
  if (c.written != std::chrono::system_clock::time_point{} && now - c.written < kClipboardEvery) return std::nullopt;
  c.written = now;
  const int64_t due = c.reads;
  c.reads = 0;
  return ClipboardEntry(due);
}

int64_t ActivityCounts::PendingClipboardReads(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = clip_.find(id);
  return it == clip_.end() ? 0 : it->second.reads;
}

void ActivityCounts::FileOp(const std::string& id, const std::string& root, std::string_view op,
                            const std::function<void(pageapps::Activity)>& write) {
  std::lock_guard lk(mu_);
  Files& f = files_[FilesKey(id, root)];
  if (op == "list" || op == "read" || op == "stat") {
    ++f.reads;
  } else if (op == "mkdir" || op == "write") {
    ++f.writes;
  } else if (op == "remove") {
    ++f.trashed;
  }
  const auto now = NowLocked();
  if (f.written != std::chrono::system_clock::time_point{} && now - f.written < kFilesEvery) return;
  f.written = now;
  pageapps::Activity e = FilesEntry(root, f.reads, f.writes, f.trashed);
  f.reads = f.writes = f.trashed = 0;
  if (write) write(std::move(e));
}

std::vector<pageapps::Activity> ActivityCounts::Flush(const std::string& id) {
  std::vector<pageapps::Activity> out;
  std::lock_guard lk(mu_);
  const std::string prefix = FilesKey(id, "");
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix);) {
    const Files& f = it->second;
    if (f.reads || f.writes || f.trashed)
      out.push_back(FilesEntry(it->first.substr(prefix.size()), f.reads, f.writes, f.trashed));
    it = files_.erase(it);
  }
  if (auto it = clip_.find(id); it != clip_.end()) {
    if (it->second.reads > 0) out.push_back(ClipboardEntry(it->second.reads));
    clip_.erase(it);
  }
  return out;
}

}  // namespace fernwick::appshost
