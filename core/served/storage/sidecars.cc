#include "core/served/storage/sidecars.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <re2/re2.h>

#include "core/data/rules/read_document.h"
#include "core/data/values/value.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/storage/dir_chain.h"
#include "core/served/storage/paths.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/filepath.h"
#include "lib/html/tokenizer.h"

namespace fernwick::served {
namespace fp = base::filepath;
namespace {

// The largest sidecar read.
constexpr size_t kMaxSidecarBytes = 256u << 20;

std::mutex g_log_mu;
std::function<void(const std::string&, const std::string&)> g_log;  // guarded by g_log_mu

void Report(const std::string& text) {
  std::function<void(const std::string&, const std::string&)> log;
  {
    std::lock_guard<std::mutex> lock(g_log_mu);
    log = g_log;
  }
  if (log) log("error", text);
}

base::Status SidecarChain(const std::string& canonical, const std::string& sidecar) {
  return AssertRealDirChain(canonical, fp::Dir(sidecar));
}

bool WordListHas(std::string_view text, std::string_view word) {
  size_t at = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (at < text.size()) {
    while (at < text.size() && space(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !space(text[end])) ++end;
    if (end > at && text.substr(at, end - at) == word) return true;
    at = end;
  }
  return false;
}

}  // namespace

void SetSidecarErrorLog(std::function<void(const std::string&, const std::string&)> log) {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_log = std::move(log);
}

base::Result<std::string> ResolveSidecarPath(const std::string& base, std::string_view name) {
  const std::string root = UpathResolve(base);
  const std::string path = UpathResolve(fp::Join(base, fp::Join(kSidecarDir, std::string(name) + ".json")));
  if (!path.starts_with(root == "/" ? root : root + "/")) return base::Fail(std::string(kSidecarEscapes), base::kOutside);
  return path;
}

std::string SidecarCanonicalBase(const std::string& base) {
  auto canonical = CanonicalizeBase(base);
  return canonical ? fp::Clean(*canonical) : UpathResolve(base);
}

base::Result<std::string> ResolveSidecarWritePath(const std::string& canonical, const std::string& sidecar) {
  const std::string dir = TRY(RealpathNearestParent(fp::Dir(sidecar)));
  const std::string path = fp::Join(dir, fp::Base(sidecar));
  if (path != canonical && !path.starts_with(canonical == "/" ? canonical : canonical + "/"))
    return base::Fail(std::string(kSidecarEscapes), base::kOutside);
  return path;
}

base::Result<std::string> ResolveSidecarCanonical(const std::string& base, std::string_view name) {
  const std::string path = TRY(ResolveSidecarPath(base, name));
  const std::string canonical = SidecarCanonicalBase(base);
  // Where the sidecar really lands must be inside the folder...
  TRY(ResolveSidecarWritePath(canonical, path));
  // ...and the path used from here on keeps its links, so that the chain
  // rule sees a linked folder on the way instead of its resolved target.
  return RebaseOntoCanonical(canonical, base, path);
}

base::Status GuardedUnlink(const std::string& canonical, const std::string& sidecar) {
  TRY(SidecarChain(canonical, sidecar));
  if (::unlink(sidecar.c_str()) != 0 && errno != ENOENT) return base::FailErrno("served: remove " + sidecar, errno);
  return base::Ok();
}

base::Result<SidecarRead> GuardedOpenRead(const std::string& canonical, const std::string& sidecar) {
  TRY(SidecarChain(canonical, sidecar));
  struct stat st {};
  if (::lstat(sidecar.c_str(), &st) != 0) return base::FailErrno("served: examine " + sidecar, errno);
  if (S_ISLNK(st.st_mode)) return base::Fail("Refusing to read '" + sidecar + "': the sidecar is a symlink");
  const int fd = ::open(sidecar.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return base::FailErrno("served: open " + sidecar, errno);
  SidecarRead out;
  base::Status status;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxSidecarBytes) {
    status = base::Fail("served: sidecar is not a readable file: " + sidecar);
  } else {
    out.mtime_ms = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
    char tag[128];
    ssize_t n = ::fgetxattr(fd, std::string(kSidecarEtagAttr).c_str(), tag, sizeof tag);
    if (n > 0) out.etag.assign(tag, static_cast<size_t>(n));
    n = ::fgetxattr(fd, std::string(kSidecarSumAttr).c_str(), tag, sizeof tag);
    if (n > 0) out.sum.assign(tag, static_cast<size_t>(n));
    out.text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.text.size()) {
      const ssize_t r = ::read(fd, out.text.data() + got, out.text.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.text.resize(got);
  }
  ::close(fd);
  if (!status) return base::Fail(status.error());
  return out;
}

base::Status WriteSidecarData(const std::string& base, std::string_view name, const std::optional<std::string>& data,
                              std::string_view etag) {
  const std::string canonical = SidecarCanonicalBase(base);
  const std::string path = TRY(ResolveSidecarCanonical(base, name));
  if (!data) return GuardedUnlink(canonical, path);
  TRY(SidecarChain(canonical, path));
  AtomicWriteOptions opts;
  opts.check = [&] { return SidecarChain(canonical, path); };
  opts.sync = false;
  if (!etag.empty()) opts.xattrs.emplace_back(kSidecarEtagAttr, std::string(etag));
  opts.xattrs.emplace_back(kSidecarSumAttr, specwire::Etag(*data));
  return AtomicWriteFile(path, *data, opts);
}

void WriteAPISidecarData(const std::string& base, std::string_view name, const std::optional<std::string>& data,
                         std::string_view etag) {
  if (auto st = WriteSidecarData(base, name, data, etag); !st)
    Report("writeApiSidecarData failed (non-fatal): " + st.error().message());
}

base::Result<std::optional<std::string>> ExtractAPIData(std::string_view page) {
  auto read = TRY(dataapi::ReadDocument(page));
  if (!read.Found || read.Data.IsNull()) return std::optional<std::string>();
  return std::optional<std::string>(TRY(dataapi::Marshal(read.Data)));
}

void WriteAPISidecar(const std::string& base, std::string_view name, std::string_view page) {
  auto data = ExtractAPIData(page);
  if (!data) {
    Report("writeApiSidecar extract failed (non-fatal): " + data.error().message());
    DeleteAPISidecar(base, name);
    return;
  }
  WriteAPISidecarData(base, name, *data, specwire::Etag(page));
}

void DeleteAPISidecar(const std::string& base, std::string_view name) {
  // Nothing where the sidecar would lie (its path followed through any link
  // on the way, as the removal would): nothing to remove, nor to check.
  if (auto path = ResolveSidecarPath(base, name)) {
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return;
  }
  auto removed = [&]() -> base::Status {
    const std::string path = TRY(ResolveSidecarCanonical(base, name));
    return GuardedUnlink(SidecarCanonicalBase(base), path);
  }();
  if (!removed) Report("deleteApiSidecar failed (non-fatal): " + removed.error().message());
}

std::optional<std::string> ReadFreshSidecar(const std::string& base, std::string_view name, double page_mtime_ms,
                                            std::string_view page_etag) {
  auto path = ResolveSidecarCanonical(base, name);
  if (!path) return std::nullopt;
  auto read = GuardedOpenRead(SidecarCanonicalBase(base), *path);
  if (!read || read->mtime_ms < page_mtime_ms || page_etag.empty() || read->etag != page_etag) return std::nullopt;
  // Not synced: a text that is not what was written is stale.
  if (read->sum.empty() || read->sum != specwire::Etag(read->text)) return std::nullopt;
  return std::move(read->text);
}

base::Result<std::optional<std::string>> ReadAPIData(const std::string& base, std::string_view name,
                                                     double page_mtime_ms, std::string_view page) {
  const std::string tag = specwire::Etag(page);
  if (auto fresh = ReadFreshSidecar(base, name, page_mtime_ms, tag)) return std::optional<std::string>(std::move(*fresh));
  auto data = ExtractAPIData(page);
  if (!data) {
    DeleteAPISidecar(base, name);
    return base::Fail(data.error());
  }
  WriteAPISidecarData(base, name, *data, tag);
  return std::move(*data);
}

bool HasPageStore(std::string_view page) {
  static const RE2 kMarker("^blockeditor(?:\\.[0-9]+)?$");
  html::Tokenizer tok(page);
  tok.set_skip_text(true);
  html::Token t;
  while (tok.Next(&t)) {
    if (t.type != html::TokenType::kStartTag || t.name != "script") continue;
    const html::TokenAttribute* merge = t.Attr("merge");
    const html::TokenAttribute* wisp = t.Attr("wisp");
    if (merge && wisp && RE2::FullMatch(merge->value, kMarker) && WordListHas(wisp->value, "live")) return true;
  }
  return false;
}

}  // namespace fernwick::served
