#include "core/served/storage/consent.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "core/served/storage/paths.h"
#include "lib/base/filepath.h"
#include "lib/base/open_at2.h"

namespace fernwick::served {
namespace fp = base::filepath;
namespace {

bool Under(const std::string& root, const std::string& path) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root == "/" || path[root.size()] == '/'));
}

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Set once the kernel (or a sandbox) refused openat2: every open then takes
// the resolving way.
std::atomic<bool> no_openat2{false};

// The real path of path, taken from the working folder when relative.
base::Result<std::string> RealPath(const std::string& path) { return fp::EvalSymlinks(TRY(fp::Abs(path))); }

// Opens path only when none of its components is a symbolic link: the
// descriptor, or -1 with errno set.
int OpenWithoutLinks(const std::string& path) {
  if (no_openat2.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = kReadFlags;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const int fd = base::OpenAt2(AT_FDCWD, path, how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) no_openat2.store(true, std::memory_order_relaxed);
  return fd;
}

// True when path is relative and already clean: not empty, no empty, "."
// or ".." segment, no slash at either end.
bool IsPlainRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view seg = path.substr(start, slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    start = slash + 1;
  }
  return true;
}

}  // namespace

OpenedDoc::OpenedDoc(OpenedDoc&& o) noexcept : fd(std::exchange(o.fd, -1)), path(std::move(o.path)) {}

OpenedDoc::~OpenedDoc() {
  if (fd >= 0) ::close(fd);
}

ConsentRegistry::ConsentRegistry(std::string folder, ConsentPolicy policy)
    : base_dir_(std::move(folder)), policy_(std::move(policy)) {
  const std::string clean = fp::Clean(base_dir_);
  if (auto real = RealPath(clean)) {
    base_real_ = *real;
  } else if (auto near = RealpathNearestParent(clean)) {
    base_real_ = *near;
  } else {
    base_real_ = clean;
  }
  Scan();
}

bool ConsentRegistry::InBase(const std::string& path) const { return Under(base_real_, path); }

bool ConsentRegistry::InRoots(const std::string& path) const {
  return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& r) { return Under(r, path); });
}

bool ConsentRegistry::Consentable(const std::string& target) const {
  const std::string home = fp::Clean(policy_.trust.home);
  if (home.empty() || home == "." || target == home) return false;
  auto canonical = policy_.trust.Canonical(target);
  if (!canonical || *canonical == home) return false;
  // Neither the target nor its canonical form may hold the served folder.
  return !Under(target, base_real_) && !Under(*canonical, base_real_);
}

void ConsentRegistry::Walk(const std::string& dir, int depth, size_t& budget, std::vector<std::string>& found) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  // Entries in the order the listing gives them; the budget counts every
  // one, skipped ones too, so a huge folder is never read to its end.
  while (budget > 0) {
    struct dirent* e = ::readdir(d);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    --budget;
    if (name.starts_with(".") || name == "node_modules" || name == kReservedTop) continue;
    const std::string full = dir + "/" + std::string(name);
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) {
      auto target = RealPath(full);
      if (!target || InBase(*target)) continue;
      if (std::find(found.begin(), found.end(), *target) != found.end()) continue;
      if (!Consentable(*target)) continue;
      found.push_back(*target);
      if (policy_.log) policy_.log("served: consented link target " + *target + " (from " + full + ")");
    } else if (type == DT_DIR && depth < kConsentMaxDepth) {
      // Depth first: a subfolder is walked where it is met (at most nine
      // listings are open at once).
      Walk(full, depth + 1, budget, found);
    }
  }
  ::closedir(d);
}

void ConsentRegistry::Scan() {
  std::vector<std::string> found;
  size_t budget = kConsentMaxEntries;
  Walk(base_real_, 0, budget, found);
  roots_ = std::move(found);
  listed_ = kConsentMaxEntries - budget;
}

base::Result<std::string> ConsentRegistry::Joined(std::string_view doc) const {
  // The usual name needs no cleaning: the folder's clean absolute path, a
  // slash and the name are what cleaning the join would give.
  if (IsPlainRelativePath(doc) && base_real_.starts_with('/')) {
    std::string joined;
    joined.reserve(base_real_.size() + 1 + doc.size());
    if (base_real_ != "/") joined.append(base_real_);
    joined.push_back('/');
    joined.append(doc);
    return joined;
  }
  const std::string joined = UpathResolve(fp::Join(base_real_, doc));
  if (!InBase(joined)) return base::Fail(PathError(403, kAccessDenied));
  return joined;
}

base::Result<std::string> ConsentRegistry::ResolveRead(std::string_view doc) const {
  const std::string joined = TRY(Joined(doc));
  auto real = RealPath(joined);
  if (!real) {
    if (IsMissingPathError(real.error())) return base::Fail(PathError(404, kFileNotFound));
    return base::Fail(PathError(403, kAccessDenied));
  }
  if (InBase(*real) || InRoots(*real)) return *real;
  return base::Fail(PathError(403, kAccessDenied));
}

base::Result<OpenedDoc> ConsentRegistry::OpenRead(std::string_view doc) const {
  OpenedDoc out;
  out.path = TRY(Joined(doc));
  // The joined path is clean and lies in the folder's real path: opened
  // with no link on its way, it is its own real path. A name that is
  // missing, or a file where a folder should be, is missing either way.
  out.fd = OpenWithoutLinks(out.path);
  if (out.fd >= 0) return out;
  if (errno == ENOENT || errno == ENOTDIR) return base::Fail(PathError(404, kFileNotFound));
  out.path = TRY(ResolveRead(doc));
  out.fd = ::open(out.path.c_str(), kReadFlags);
  if (out.fd < 0) return base::FailErrno("served: open " + out.path, errno);
  return out;
}

base::Result<std::string> ConsentRegistry::ResolveWrite(std::string_view doc) const {
  const std::string joined = TRY(Joined(doc));
  std::string candidate;
  if (auto real = RealPath(joined)) {
    candidate = *real;
  } else if (IsMissingPathError(real.error())) {
    const std::string parent = TRY(RealpathNearestParent(fp::Dir(joined)));
    candidate = fp::Join(parent, fp::Base(joined));
  } else {
    return base::Fail(PathError(403, kAccessDenied));
  }
  if (InBase(candidate) || InRoots(candidate)) return candidate;
  return base::Fail(PathError(403, kAccessDenied));
}

base::Result<std::string> ConsentRegistry::ResolveControlWrite(std::string_view doc) const {
  std::string path = TRY(ResolveWrite(doc));
  if (path.size() > base_real_.size() && Under(base_real_, path) &&
      NamesBookkeeping(std::string_view(path).substr(base_real_.size() + 1)))
    return base::Fail(PathError(403, kAccessDenied));
  // A consented root is another served folder's place as often as not: its
  // own bookkeeping folder, and one the link itself leads into, are refused
  // alike.
  for (const std::string& root : roots_) {
    if (!Under(root, path)) continue;
    const std::string_view rest = path.size() > root.size() ? std::string_view(path).substr(root.size() + 1) : "";
    if (NamesBookkeeping(rest) || NamesBookkeeping(root)) return base::Fail(PathError(403, kAccessDenied));
  }
  return path;
}

}  // namespace fernwick::served
