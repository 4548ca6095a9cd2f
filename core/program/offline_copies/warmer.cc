#include "core/program/offline_copies/warmer.h"

#include <unordered_set>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/stream_file.h"
#include "lib/base/tree_walk.h"

namespace fernwick::mirror {

namespace {

constexpr auto kFreshFor = std::chrono::hours(24);
constexpr auto kWarmFetchLimit = std::chrono::hours(6);
constexpr int kMaxRetries = 3;

int64_t NanosOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

FileStamp StampOf(const base::FileInfo& fi) { return {fi.size, NanosOf(fi.mtime)}; }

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
  ++resets_;
}

void Warmer::Done(PassState& ps, const std::string& path, bool done) {
  std::lock_guard lock(mu_);
  if (done) {
    retries_.erase(path);
  } else if (++retries_[path] <= kMaxRetries) {
    ps.forget.push_back(path);
  }
}

template <class StatFn, class OpenFn>
void Warmer::Take(const base::Context& ctx, PassState& ps, const std::string& path, std::optional<FileStamp> stamp,
                  bool named, StatFn stat, OpenFn open) {
  auto old = ps.old.find(path);
  if (old != ps.old.end()) {
    // Taken by the pass before: a status call tells whether it changed.
    if (!stamp) stamp = stat();
    if (!stamp) return;
    if (*stamp == old->second) {
      ps.fresh.emplace(path, *stamp);
      return;
    }
  }
  // New or changed. Once the pass ends early such a file keeps no stamp,
  // so that the next pass takes it.
  if (ps.ended || ctx.Done() || IsOff()) {
    ps.ended = true;
    return;
  }
  bool done = true;
  if (Skip && Skip(path)) {
    if (!stamp) stamp = stat();
  } else if (auto file = open(); !file) {
    // Not a regular file, or it cannot be opened: done, nothing warmed.
    if (!stamp) stamp = stat();
  } else {
    if (!stamp) stamp = FileStamp{file->size(), NanosOf(file->mtime())};
    if (file->size() <= kWarmReadLimit && file->ReadAllInto(ps.bytes)) {
      done = WarmBytes(ctx, ps.bytes, ps.again, named, &ps.memo);
    }
  }
  if (!stamp) return;
  ps.fresh.emplace(path, *stamp);
  Done(ps, path, done);
}

void Warmer::TakeNamed(const base::Context& ctx, PassState& ps, const std::string& path) {
  if (!Warmable(BaseName(path))) return;
  auto fi = base::Stat(path);
  if (!fi || !fi->is_regular || ps.fresh.contains(path)) return;
  const FileStamp stamp = StampOf(*fi);
  Take(
      ctx, ps, path, stamp, true, [&] { return std::optional<FileStamp>(stamp); },
      [&] { return base::HeldFile::Open(path); });
}

void Warmer::WalkFolder(const base::Context& ctx, PassState& ps, const std::string& root) {
  int64_t entries = 1, html = 0;  // the root counts as the first entry
  auto walk = base::TreeWalk::Open(root);
  if (!walk) return;
  // Depth first in lexical order; each entry looked at and opened in its
  // folder, through the folder's descriptor.
  while (walk->Next()) {
    if (ctx.Done()) return;
    if (++entries > max_entries) return;
    const std::string_view name = walk->name();
    if (PassedOver(name)) continue;
    const base::TreeWalk::Kind kind = walk->kind();
    if (kind == base::TreeWalk::Kind::kDir) {
      walk->Enter();
      continue;
    }
    if (!Warmable(name)) continue;
    if (++html > max_html) return;
    const std::string& path = walk->path();
    if (ps.fresh.contains(path)) continue;  // a named file, or met in a folder before
    auto stat = [&]() -> std::optional<FileStamp> {
      auto fi = walk->Stat();
      if (!fi) return std::nullopt;
      return StampOf(*fi);
    };
    if (kind == base::TreeWalk::Kind::kRegular) {
      // A file not met before is opened at once: its descriptor gives the stamp.
      Take(ctx, ps, path, std::nullopt, false, stat, [&] { return walk->OpenFile(); });
    } else {
      // A link or a special file is never opened.
      std::optional<FileStamp> stamp = stat();
      if (!stamp) continue;
      Take(ctx, ps, path, stamp, false, stat,
           [] { return base::Result<base::HeldFile>(base::Fail("not a regular file", base::kInvalid)); });
    }
  }
}

void Warmer::Pass(const base::Context& ctx) {
  if (IsOff()) return;
  PassState ps;
  uint64_t resets;
  {
    std::lock_guard lock(mu_);
    if (seen_) ps.old = std::move(*seen_);
    seen_.emplace();
    resets = resets_;
  }
  ps.again = !ps.old.empty();
  if (Files) {
    for (const std::string& path : Files()) TakeNamed(ctx, ps, path);
  }
  if (Folders) {
    for (const std::string& folder : Folders()) WalkFolder(ctx, ps, folder);
  }
  for (const std::string& path : ps.forget) ps.fresh.erase(path);
  // Files not found any more drop out; after a reset meanwhile the next
  // pass is a first pass again.
  std::lock_guard lock(mu_);
  if (resets_ == resets) seen_ = std::move(ps.fresh);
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
  std::string bytes;
  if (!file->ReadAllInto(bytes)) return true;
  return WarmBytes(ctx, bytes, again, named, nullptr);
}

bool Warmer::WarmBytes(const base::Context& ctx, std::string_view bytes, bool again, bool named,
                       ReferenceMemo* memo) {
  Store& store = Fetch->store();
  const Policy policy = store.policy();
  const base::Clock& clk = clock ? *clock : base::SystemClock();
  bool ok = true;
  const std::vector<std::string> refs = StaticReferences(bytes, policy.WarmImages, policy.Video, policy.Audio, memo);
  for (const std::string& url : refs) {
    if (!(store.policy() == policy)) return false;
    if (!again) {
      auto stored = store.StoredAt(kSharedOrigin, url);
      if (stored && clk.Now() - *stored < kFreshFor) continue;
    }
    if (!WarmOne(ctx, url)) ok = false;
  }
  if (named && policy.Images && !policy.WarmImages) {
    const std::unordered_set<std::string> first(refs.begin(), refs.end());
    for (const std::string& url : StaticReferences(bytes, true, policy.Video, policy.Audio, memo)) {
      if (!(store.policy() == policy)) return false;
      if (first.contains(url) || store.HeldByAny(url)) continue;
      if (!WarmOne(ctx, url)) ok = false;
    }
  }
  return ok;
}

}  // namespace fernwick::mirror
