#include "core/program/offline_copies/warmer.h"

#include <set>
#include <unordered_set>

#include "core/program/offline_copies/static_refs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/stream_file.h"

namespace fernwick::mirror {

namespace {

constexpr auto kFreshFor = std::chrono::hours(24);
constexpr auto kWarmFetchLimit = std::chrono::hours(6);
constexpr int kMaxRetries = 3;

FileStamp StampOf(const base::FileInfo& fi) {
  return {fi.size, std::chrono::duration_cast<std::chrono::nanoseconds>(fi.mtime.time_since_epoch()).count()};
}

// Tool, library and hidden folders inside a folder are never entered.
bool PassedOver(std::string_view name) {
  return (!name.empty() && name[0] == '.') || name == "AppData" || name == "Library" || name == "tailwindcss" ||
         name == "node_modules" || name == "sites-versions";
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void Warmer::Run(const base::Context& ctx) {
  while (!ctx.Done()) {
    Pass(ctx);
    bool ended = Sleep ? Sleep(ctx, kWarmEvery) : ctx.WaitFor(kWarmEvery);
    if (ended) return;
  }
}

void Warmer::Reset() {
  std::lock_guard lock(mu_);
  seen_.reset();
  retries_.clear();
}

void Warmer::Forget(const std::vector<std::string>& paths, size_t from) {
  std::lock_guard lock(mu_);
  if (!seen_) return;
  for (size_t i = from; i < paths.size(); ++i) seen_->erase(paths[i]);
}

void Warmer::Consider(const std::string& path, const FileStamp& stamp, std::unordered_map<std::string, FileStamp>& fresh,
                      std::vector<std::string>& list) {
  if (!fresh.emplace(path, stamp).second) return;
  auto it = old_.find(path);
  if (it == old_.end() || it->second != stamp) list.push_back(path);
}

void Warmer::WalkFolder(const base::Context& ctx, const std::string& root, std::unordered_map<std::string, FileStamp>& fresh,
                        std::vector<std::string>& list) {
  int64_t entries = 1, html = 0;  // the root counts as the first entry
  if (!base::IsDir(root)) return;
  // Depth first in lexical order: a stack of folders, each with its sorted
  // entries and the position reached.
  struct Level {
    std::string dir;
    std::vector<base::DirEntryInfo> items;
    size_t next = 0;
  };
  std::vector<Level> stack;
  auto enter = [&](const std::string& dir) {
    auto items = base::ListDirInfo(dir);
    if (!items) return;
    stack.push_back({dir, std::move(*items), 0});
  };
  enter(root);
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next >= top.items.size()) {
      stack.pop_back();
      continue;
    }
    const base::DirEntryInfo& e = top.items[top.next++];
    const std::string path = base::filepath::Join(top.dir, e.name);
    if (ctx.Done()) continue;
    if (++entries > max_entries) return;
    if (PassedOver(e.name)) continue;
    if (e.info.is_dir) {
      enter(path);  // invalidates top
      continue;
    }
    if (!Warmable(e.name)) continue;
    if (++html > max_html) return;
    Consider(path, StampOf(e.info), fresh, list);
  }
}

void Warmer::Pass(const base::Context& ctx) {
  if (IsOff()) return;
  {
    std::lock_guard lock(mu_);
    if (!seen_) seen_.emplace();
    old_ = *seen_;
  }
  std::unordered_map<std::string, FileStamp> fresh;
  std::vector<std::string> list;
  std::unordered_set<std::string> named;
  if (Files) {
    for (const std::string& path : Files()) {
      if (!Warmable(BaseName(path))) continue;
      auto fi = base::Stat(path);
      if (!fi || !fi->is_regular) continue;
      named.insert(path);
      Consider(path, StampOf(*fi), fresh, list);
    }
  }
  if (Folders) {
    for (const std::string& folder : Folders()) WalkFolder(ctx, folder, fresh, list);
  }
  bool again;
  {
    std::lock_guard lock(mu_);
    again = !old_.empty();
    seen_ = std::move(fresh);
  }
  old_.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    if (ctx.Done() || IsOff()) {
      Forget(list, i);
      return;
    }
    const std::string& path = list[i];
    bool done = WarmFile(ctx, path, again, named.contains(path));
    std::lock_guard lock(mu_);
    if (done) {
      retries_.erase(path);
    } else if (++retries_[path] <= kMaxRetries && seen_) {
      seen_->erase(path);
    }
  }
}

bool Warmer::WarmOne(const base::Context& ctx, const std::string& url) {
  base::Context limited = base::WithTimeout(ctx, kWarmFetchLimit);
  auto st = Fetch->Fetch(limited, kSharedOrigin, url, hints, "warm");
  limited.Cancel();
  if (st) return true;
  const base::Error& e = st.error();
  return AnsweredStatus(e) != 0 || e.Is(kOverPerFile) || e.Is(kKindNotKept) || e.Is(kCopiesOff);
}

bool Warmer::WarmFile(const base::Context& ctx, const std::string& path, bool again, bool named) {
  if (Skip && Skip(path)) return true;
  // Opened without following a last symbolic link, examined and read
  // through the one descriptor.
  auto file = base::HeldFile::Open(path);
  if (!file || file->size() > kWarmReadLimit) return true;
  auto bytes = file->ReadAll();
  if (!bytes) return true;
  Store& store = Fetch->store();
  const Policy policy = store.policy();
  const base::Clock& clk = clock ? *clock : base::SystemClock();
  bool ok = true;
  const std::vector<std::string> refs = StaticReferences(*bytes, policy.WarmImages, policy.Video, policy.Audio);
  for (const std::string& url : refs) {
    if (!(store.policy() == policy)) return false;
    if (!again) {
      auto held = store.Lookup(kSharedOrigin, url);
      if (held && clk.Now() - held->StoredAt < kFreshFor) continue;
    }
    if (!WarmOne(ctx, url)) ok = false;
  }
  if (named && policy.Images && !policy.WarmImages) {
    const std::unordered_set<std::string> first(refs.begin(), refs.end());
    for (const std::string& url : StaticReferences(*bytes, true, policy.Video, policy.Audio)) {
      if (!(store.policy() == policy)) return false;
      if (first.contains(url) || store.HeldByAny(url)) continue;
      if (!WarmOne(ctx, url)) ok = false;
    }
  }
  return ok;
}

}  // namespace fernwick::mirror
