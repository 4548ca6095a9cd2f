#include "core/program/offline_copies/warmer.h"

#include <unordered_set>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/stream_file.h"
#include "lib/base/tree_walk.h"

#include <system_error>
#include <thread>

#include "core/program/offline_copies/batch_queue.h"

namespace fernwick::mirror {

namespace {

constexpr auto kFreshFor = std::chrono::hours(24);
constexpr auto kWarmFetchLimit = std::chrono::hours(6);
constexpr int kMaxRetries = 3;
// How far the reading of a folder's pages may run ahead of their warming.
constexpr size_t kPagesAhead = 64;
constexpr size_t kBytesAhead = size_t{16} << 20;
// The reading thread reads a page itself while this many wait to be
// warmed; with fewer it hands the page over opened, and the warming side,
// which would wait otherwise, reads it.
constexpr size_t kReadWhileWaiting = 8;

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

void Warmer::TakeNamed(const base::Context& ctx, PassState& ps, const std::string& path) {
  if (!Warmable(BaseName(path))) return;
  auto fi = base::Stat(path);
  if (!fi || !fi->is_regular) return;
  const FileStamp stamp = StampOf(*fi);
  if (!ps.fresh.emplace(path, stamp).second) return;  // named twice
  if (auto old = ps.old.find(path); old != ps.old.end() && old->second == stamp) return;
  Page page{path, stamp};
  if (auto file = base::HeldFile::Open(path); file && file->size() <= kWarmReadLimit) {
    page.read = static_cast<bool>(file->ReadAllInto(page.bytes));
  }
  Consume(ctx, ps, page, true);
}

void Warmer::Page::Read() {
  if (!file.valid()) return;
  read = static_cast<bool>(file.ReadAllInto(bytes));
  file = base::HeldFile();
}

bool Warmer::Consume(const base::Context& ctx, PassState& ps, Page& page, bool named) {
  // Once the pass ends early, this file and the files after it keep no
  // stamp, so that the next pass takes them.
  if (ps.ended || ctx.Done() || IsOff()) {
    ps.ended = true;
    ps.forget.push_back(page.path);
    return false;
  }
  bool done = true;
  if (!(Skip && Skip(page.path))) {
    page.Read();
    if (page.read) done = WarmBytes(ctx, page.bytes, ps.again, named, &ps.memo);
  }
  Done(ps, page.path, done);
  return true;
}

void Warmer::WalkFolder(const base::Context& ctx, PassState& ps, const std::string& root,
                        const std::function<bool(Page&&)>& emit, bool& closed) {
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
    auto [at, first] = ps.fresh.try_emplace(path);
    if (!first) continue;  // a named file, or met in a folder before
    auto stat = [&]() -> std::optional<FileStamp> {
      auto fi = walk->Stat();
      if (!fi) return std::nullopt;
      return StampOf(*fi);
    };
    std::optional<FileStamp> stamp;
    auto old = ps.old.find(path);
    if (old != ps.old.end() || kind != base::TreeWalk::Kind::kRegular) {
      // Taken by the pass before (a status call tells whether it changed),
      // or a link or special file (never opened).
      stamp = stat();
      if (stamp && old != ps.old.end() && *stamp == old->second) {
        at->second = *stamp;
        continue;
      }
    }
    Page page{path, {}};
    if (!closed && kind == base::TreeWalk::Kind::kRegular) {
      // A file not met before is opened at once: its descriptor gives the stamp.
      if (auto file = walk->OpenFile()) {
        if (!stamp) stamp = FileStamp{file->size(), NanosOf(file->mtime())};
        if (file->size() <= kWarmReadLimit) page.file = std::move(*file);  // read by one side or the other
      }
      if (!stamp) stamp = stat();
    }
    // New or changed: stamped and handed over, unless the pass ended.
    if (closed || !stamp) {
      ps.fresh.erase(path);
      continue;
    }
    at->second = *stamp;
    page.stamp = *stamp;
    if (!emit(std::move(page))) {
      closed = true;
      ps.fresh.erase(path);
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
  ps.fresh.reserve(ps.old.size());
  if (Files) {
    for (const std::string& path : Files()) TakeNamed(ctx, ps, path);
  }
  const std::vector<std::string> folders = Folders ? Folders() : std::vector<std::string>{};
  if (!folders.empty()) WarmFolders(ctx, ps, folders);
  for (const std::string& path : ps.forget) ps.fresh.erase(path);
  // Files not found any more drop out; after a reset meanwhile the next
  // pass is a first pass again.
  std::lock_guard lock(mu_);
  if (resets_ == resets) seen_ = std::move(ps.fresh);
}

void Warmer::WarmFolders(const base::Context& ctx, PassState& ps, const std::vector<std::string>& folders) {
  // The folders are walked and their pages read on a thread of their own,
  // a bounded number of pages ahead of their warming here, so that the
  // reading and the tokenizing overlap. Until it is joined that thread
  // alone touches ps.fresh; this one alone the rest of ps.
  BatchQueue<Page> pages(kPagesAhead, kBytesAhead, kReadWhileWaiting);
  auto walk_all = [&](const std::function<bool(Page&&)>& emit) {
    bool closed = false;
    for (const std::string& folder : folders) WalkFolder(ctx, ps, folder, emit, closed);
  };
  if (ps.ended) {
    // Ended already: the unchanged files are stamped, nothing is read.
    walk_all([](Page&&) { return false; });
    return;
  }
  std::thread reader;
  try {
    reader = std::thread([&] {
      walk_all([&](Page&& page) {
        if (pages.Size() >= kReadWhileWaiting) page.Read();
        const size_t size = page.file.valid() ? static_cast<size_t>(page.file.size()) : page.bytes.size();
        return pages.Push(std::move(page), size);
      });
      pages.Finish();
    });
  } catch (const std::system_error&) {
    // No thread to be had: the pages are warmed as they are read.
    walk_all([&](Page&& page) { return Consume(ctx, ps, page, false); });
    return;
  }
  while (std::optional<Page> page = pages.Pop()) {
    if (!Consume(ctx, ps, *page, false)) break;
  }
  for (const Page& left : pages.Close()) ps.forget.push_back(left.path);
  reader.join();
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
