#include "core/served/answers/stylesheets.h"

#include <sys/stat.h>

#include <chrono>
#include <semaphore>

#include <fmt/format.h>

#include "core/served/storage/atomic_write.h"
#include "core/served/storage/dir_chain.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/paths.h"
#include "core/served/answers/answers.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/std_log.h"

namespace fernwick::servedfront {

namespace fp = base::filepath;

namespace {

constexpr std::string_view kPrefix = "/tailwindcss/";
constexpr std::string_view kSuffix = ".css";
constexpr std::string_view kOutputDir = ".corvanta/tailwindcss";

// The two places every compile of a served folder takes one of.
std::counting_semaphore<2>& CompilePlaces() {
  static std::counting_semaphore<2> places(2);
  return places;
}

struct Place {
  Place() { CompilePlaces().acquire(); }
  ~Place() { CompilePlaces().release(); }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
};

// A 400 path refusal keeps its status; every other refusal is 403.
Stylesheets::Answer Refusal(const base::Error& e) {
  return {served::PathErrorStatus(e) == 400 ? 400 : 403, ""};
}

// Makes the output's folder and checks its chain again once it is made
// (a link put in the way meanwhile is not written through).
base::Status MakeOutputFolder(const std::string& base, const std::string& out) {
  TRY(base::MkdirAll(fp::Dir(out), 0755));
  if (!served::AssertFileChain(base, out)) return base::Fail(served::PathError(403, served::kAccessDenied));
  return base::Ok();
}

}  // namespace

Stylesheets::Stylesheets(std::string base_real, Compile compile)
    : base_(std::move(base_real)), compile_(std::move(compile)) {}

Stylesheets::~Stylesheets() { tasks_.Close(); }

void Stylesheets::LogFailure(const base::Error& e) const {
  std::string line = fmt::format("compileTailwind failed (non-fatal): {}", e.message());
  if (log_) {
    log_(line);
  } else {
    base::StdLog(line);
  }
}

void Stylesheets::Refresh(const std::string& name, std::string markup) {
  {
    std::lock_guard lk(mu_);
    auto it = refreshing_.find(name);
    if (it != refreshing_.end()) {
      // The waiting refresh (and the run it holds) takes the newer page.
      if (!it->second) ++running_[name]->count;
      it->second = std::move(markup);
      return;
    }
    refreshing_[name] = std::nullopt;
    auto& run = running_[name];
    if (!run) run = std::make_shared<Run>();
    ++run->count;
    NoteRunsLocked();
  }
  auto shared = std::make_shared<std::string>(std::move(markup));
  if (!tasks_.Go([this, name, shared] { RefreshLoop(name, std::move(*shared)); })) {
    {
      std::lock_guard lk(mu_);
      refreshing_.erase(name);
    }
    End(name);
    LogFailure(base::Error("too many stylesheet refreshes at once"));
  }
}

void Stylesheets::RefreshLoop(const std::string& name, std::string markup) {
  for (;;) {
    if (auto st = RefreshOnce(name, markup); !st) LogFailure(st.error());
    std::optional<std::string> next;
    {
      std::lock_guard lk(mu_);
      auto it = refreshing_.find(name);
      if (it != refreshing_.end() && it->second) {
        next = std::move(it->second);
        it->second.reset();
      } else {
        refreshing_.erase(name);
      }
    }
    End(name);  // this page's hold; a waiting page holds its own
    if (!next) return;
    markup = std::move(*next);
  }
}

base::Status Stylesheets::RefreshOnce(const std::string& name, const std::string& markup) {
  Place place;
  std::string css = TRY(compile_(markup));
  const std::string page = served::SplitPage(markup).first;
  std::string src = TRY(SourcePath(name + ".html"));
  if (!base::Lstat(src)) src = TRY(SourcePath(name + ".fernwick"));
  const std::string out = TRY(OutputPath(name));
  // (The page is only read: a version its last save may still be keeping
  // is left to that save's next one.)
  served::HeldLock held = served::PackagePathLocks().LockLeavingTail(src);
  auto stored = base::ReadFile(src);
  if (!stored || *stored != page) return base::Ok();  // a newer write refreshes it
  TRY(MakeOutputFolder(base_, out));
  served::AtomicWriteOptions o;
  o.strict = true;
  return served::AtomicWriteFile(out, css, o);
}

// Inside the folder after links: the deepest existing part resolved.
base::Result<std::string> Stylesheets::SourcePath(const std::string& rel) const {
  TRY(served::ValidateSegments(rel));
  std::string real = TRY(served::RealpathNearestParent(fp::Join(base_, rel)));
  if (!fp::IsWithin(base_, real) || real == base_) return base::Fail(served::PathError(403, served::kAccessDenied));
  return real;
}

// Inside the bookkeeping folder by real folders only (the chain rule): a
// link on the way, even one that leads back into the folder, would let a
// compiled stylesheet write over one of the folder's own files.
base::Result<std::string> Stylesheets::OutputPath(const std::string& name) const {
  std::string file = name + std::string(kSuffix);
  TRY(served::ValidateSegments(file));
  const std::string out = fp::Join(base_, std::string(kOutputDir), file);
  if (!served::AssertFileChain(base_, out)) return base::Fail(served::PathError(403, served::kAccessDenied));
  return out;
}

void Stylesheets::Begin(const std::string& name) {
  std::lock_guard lk(mu_);
  auto& run = running_[name];
  if (!run) run = std::make_shared<Run>();
  ++run->count;
  NoteRunsLocked();
}

void Stylesheets::End(const std::string& name) {
  std::lock_guard lk(mu_);
  auto it = running_.find(name);
  if (it == running_.end()) return;
  if (--it->second->count > 0) return;
  it->second->done = true;
  running_.erase(it);
  NoteRunsLocked();
  cv_.notify_all();
}

// Bounded by the compile that holds the run (the compiler's own limit).
void Stylesheets::Wait(const std::string& name) {
  std::unique_lock lk(mu_);
  auto it = running_.find(name);
  if (it == running_.end()) return;
  std::shared_ptr<Run> run = it->second;
  cv_.wait(lk, [&] { return run->done; });
}

base::Result<std::string> Stylesheets::CompileOnMiss(const std::string& out, const std::string& src) {
  Place place;
  if (auto again = base::ReadFile(out)) return *again;
  std::string markup = TRY(base::ReadFile(src));
  std::string css = TRY(compile_(markup));
  TRY(MakeOutputFolder(base_, out));
  served::AtomicWriteOptions o;
  o.strict = true;
  TRY(served::AtomicWriteFile(out, css, o));
  return css;
}

namespace {

// How long before a read a file must have been modified last for its
// identity to stand for its content: writes within one tick of the file
// system's clock may leave its times as they were.
constexpr std::chrono::seconds kStylesheetSettled{2};

}  // namespace

std::optional<Stylesheets::Answer> Stylesheets::ReadOutput(const std::string& out,
                                                          std::shared_ptr<const KeptOutput>* held) {
  struct stat before {};
  if (::stat(out.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  const base::FileIdentity key = base::FileIdentityOf(before);
  {
    std::lock_guard lk(kept_mu_);
    if (auto it = kept_.find(out); it != kept_.end() && it->second->key == key) {
      *held = it->second;
      return Answer{200, "", it->second->etag, std::shared_ptr<const std::string>(it->second, &it->second->css)};
    }
  }
  auto bytes = base::ReadFile(out);
  if (!bytes) return std::nullopt;
  Answer a{200, std::move(*bytes), ""};
  a.etag = WeakEntityETag(a.body);
  struct stat after {};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (::stat(out.c_str(), &after) == 0 && base::FileIdentityOf(after) == key &&
      now - std::chrono::nanoseconds(key.mtime_ns) > kStylesheetSettled) {
    auto output = std::make_shared<const KeptOutput>(KeptOutput{key, a.body, a.etag});
    std::lock_guard lk(kept_mu_);
    if (kept_.size() >= kMaxKeptOutputs && !kept_.contains(out)) kept_.clear();
    kept_[out] = output;
    *held = std::move(output);
  }
  return a;
}

std::optional<Stylesheets::Answer> Stylesheets::KeptForName(std::string_view raw) {
  if (busy_.load(std::memory_order_acquire)) return std::nullopt;  // the request waits the long way
  std::shared_ptr<const KeptName> kept;
  {
    std::lock_guard lk(kept_mu_);
    auto it = kept_names_.find(raw);
    if (it == kept_names_.end()) return std::nullopt;
    kept = it->second;
  }
  // No link followed at the end: a link put in the output's place is another
  // file, and any other change of the file or of the folders on its way that
  // leads elsewhere shows as another identity.
  auto id = base::RegularFileIdentity(kept->named);
  if (!id || *id != kept->output->key) return std::nullopt;
  const std::shared_ptr<const KeptOutput>& out = kept->output;
  return Answer{200, "", out->etag, std::shared_ptr<const std::string>(out, &out->css)};
}

void Stylesheets::KeepName(std::string_view raw, const std::string& name, std::shared_ptr<const KeptOutput> output) {
  auto kept = std::make_shared<const KeptName>(
      KeptName{fp::Join(base_, std::string(kOutputDir), name + std::string(kSuffix)), std::move(output)});
  std::lock_guard lk(kept_mu_);
  if (kept_names_.size() >= kMaxKeptOutputs && kept_names_.find(raw) == kept_names_.end()) kept_names_.clear();
  kept_names_.insert_or_assign(std::string(raw), std::move(kept));
}

Stylesheets::Answer Stylesheets::Serve(std::string_view escaped_path) {
  if (!escaped_path.starts_with(kPrefix) || !escaped_path.ends_with(kSuffix) ||
      escaped_path.size() <= kPrefix.size() + kSuffix.size()) {
    return {404, std::string(served::kFileNotFound)};
  }
  std::string_view raw = escaped_path.substr(kPrefix.size(), escaped_path.size() - kPrefix.size() - kSuffix.size());
  if (auto kept = KeptForName(raw)) return std::move(*kept);
  auto name = served::DecodeOnce(raw);
  if (!name) return {400, ""};
  auto out = OutputPath(*name);
  if (!out) return Refusal(out.error());
  Wait(*name);
  std::shared_ptr<const KeptOutput> held;
  if (auto kept = ReadOutput(*out, &held)) {
    if (held) KeepName(raw, *name, std::move(held));
    return std::move(*kept);
  }
  auto src = SourcePath(*name + ".html");
  if (!src) return Refusal(src.error());
  auto html = base::Lstat(*src);
  if (!html) {
    if (!served::IsMissingPathError(html.error()) && html.error().sys_errno() != ENOENT) return Refusal(html.error());
    src = SourcePath(*name + ".fernwick");
    if (!src) return Refusal(src.error());
  }
  Begin(*name);
  auto css = CompileOnMiss(*out, *src);
  End(*name);
  if (!css) return {200, ""};
  return {200, std::move(*css)};
}

}  // namespace fernwick::servedfront
