#include "lib/base/filepath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/open_at2.h"

namespace base::filepath {

bool IsClean(std::string_view path) {
  if (path.empty()) return false;
  if (path == "/") return true;
  if (path.back() == '/') return false;
  size_t start = path[0] == '/' ? 1 : 0;
  for (size_t i = start; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string_view element = path.substr(start, i - start);
    if (element.empty() || element == "." || element == "..") return false;
    start = i + 1;
  }
  return true;
}

std::string Clean(std::string_view path) {
  // Most paths given are clean already: one look, one copy.
  if (IsClean(path)) return std::string(path);
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      for (; r < n && path[r] != '/'; ++r) out += path[r];
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinList(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (auto e : elems) {
    if (e.empty()) continue;
    if (any) joined += '/';
    joined.append(e);
    any = true;
  }
  if (!any) return "";
  return Clean(joined);
}

Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  std::string base = Clean(basepath);
  std::string targ = Clean(targpath);
  if (targ == base) return std::string(".");
  if (base == ".") base.clear();
  bool base_slashed = !base.empty() && base[0] == '/';
  bool targ_slashed = !targ.empty() && targ[0] == '/';
  auto cannot = [&] {
    return Fail(fmt::format("Rel: can't make {} relative to {}", targpath, basepath), kInvalid);
  };
  if (base_slashed != targ_slashed) return cannot();
  size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    if (std::string_view(targ).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  if (std::string_view(base).substr(b0, bi - b0) == "..") return cannot();
  if (b0 != bl) {
    size_t seps = 0;
    for (size_t i = b0; i < bl; ++i)
      if (base[i] == '/') ++seps;
    std::string out = "..";
    for (size_t i = 0; i < seps; ++i) out += "/..";
    if (t0 != tl) {
      out += '/';
      out.append(targ, t0);
    }
    return out;
  }
  return targ.substr(t0);
}

static Result<std::string> Getwd() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return FailErrno("getwd", errno);
  return std::string(buf);
}

Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  std::string wd = TRY(Getwd());
  return Join(wd, path);
}

// The kernel's walk of the absolute path p that refuses symbolic links: 0
// when p names something with no link on the way; else the walk's errno, or
// -1 where openat2 is refused (or p is not absolute).
static int WalkWithoutLinks(const std::string& p) {
  static std::atomic<bool> refused{false};
  if (p.empty() || p[0] != '/' || refused.load(std::memory_order_relaxed)) return -1;
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const int fd = base::OpenAt2(AT_FDCWD, p, how);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  if (errno == ENOSYS || errno == EPERM) {
    refused.store(true, std::memory_order_relaxed);
    return -1;
  }
  return errno;
}

static Result<std::string> RealPath(const std::string& p) {
  // A path without links is its own real path once cleaned: one walk by
  // the kernel says so, without naming what it opened. That walk failing
  // before any link (a missing part, a file on the way, a refused search:
  // ELOOP is its answer to a link) fails a walk through links as well.
  const int walked = WalkWithoutLinks(p);
  if (walked == 0) return Clean(p);
  if (walked == ENOENT || walked == ENOTDIR || walked == EACCES) return FailErrno("lstat " + p, walked);
  // The kernel resolves the whole path in one walk when it can be opened:
  // the name of what was opened is its real path. realpath() instead reads
  // every component as a link, one call each; it still answers whatever
  // this cannot (and gives the error of a path that does not resolve).
  if (int fd = ::open(p.c_str(), O_PATH | O_CLOEXEC); fd >= 0) {
    char buf[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), buf, sizeof buf);
    ::close(fd);
    constexpr std::string_view kDeleted = " (deleted)";
    if (n > 0 && static_cast<size_t>(n) < sizeof buf && buf[0] == '/') {
      std::string out(buf, static_cast<size_t>(n));
      if (!std::string_view(out).ends_with(kDeleted)) return out;
    }
  } else if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ELOOP) {
    // The same walk fails realpath() as well, after a call per component.
    return FailErrno("lstat " + p, errno);
  }
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return FailErrno("lstat " + p, errno);
  std::string out(r);
  std::free(r);
  return out;
}

Result<std::string> EvalSymlinks(std::string_view path) {
  std::string p(path.empty() ? "." : path);
  std::string resolved = TRY(RealPath(p));
  if (IsAbs(path)) return resolved;
  // Relative in, relative out while the result stays under the working folder.
  std::string wd = TRY(Getwd());
  auto real_wd = RealPath(wd);
  if (real_wd && IsWithin(*real_wd, resolved)) return Rel(*real_wd, resolved);
  return resolved;
}

std::string Dir(std::string_view path) {
  size_t i = path.rfind('/');
  if (i == std::string_view::npos) return ".";
  return Clean(path.substr(0, i + 1));
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t i = path.rfind('/');
  if (i != std::string_view::npos) path.remove_prefix(i + 1);
  return std::string(path);
}

std::string Ext(std::string_view path) {
  for (size_t i = path.size(); i > 0 && path[i - 1] != '/'; --i)
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  return "";
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::pair<std::string, std::string> Split(std::string_view path) {
  size_t i = path.rfind('/');
  if (i == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, i + 1)), std::string(path.substr(i + 1))};
}

bool IsPlainRelative(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return false;
  size_t at = 0;
  for (;;) {
    const size_t slash = rel.find('/', at);
    const std::string_view name = rel.substr(at, slash == std::string_view::npos ? rel.npos : slash - at);
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) return true;
    at = slash + 1;
  }
}

bool IsWithin(std::string_view folder, std::string_view path) {
  auto rel = Rel(folder, path);
  if (!rel) return false;
  return *rel != ".." && !rel->starts_with("../");
}

// The absolute path with symlinks of its longest existing prefix resolved by
// the kernel (so "link/.." means what open() would make of it) and the rest
// joined lexically.
static Result<std::string> ResolveExisting(std::string_view path) {
  std::string abs(path);
  if (!IsAbs(path)) abs = TRY(Getwd()) + "/" + abs;
  std::string head = abs;
  std::vector<std::string> tail;
  for (;;) {
    auto r = RealPath(head);
    if (r) {
      std::string out = *r;
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) out += "/" + *it;
      return Clean(out);
    }
    int err = r.error().Errno();
    if (err != ENOENT && err != ENOTDIR) return std::unexpected(r.error());
    while (head.size() > 1 && head.back() == '/') head.pop_back();
    size_t i = head.rfind('/');
    if (i == std::string::npos || head == "/") return std::unexpected(r.error());
    tail.push_back(head.substr(i + 1));
    head = i == 0 ? "/" : head.substr(0, i);
  }
}

Result<bool> IsWithinResolved(std::string_view folder, std::string_view path) {
  std::string abs_folder = TRY(Abs(folder));
  std::string real_folder = TRY(RealPath(abs_folder));
  std::string real_path = TRY(ResolveExisting(path));
  return IsWithin(real_folder, real_path);
}

Result<std::string> JoinWithin(std::string_view folder, std::string_view rel) {
  if (IsAbs(rel)) return Fail(fmt::format("path {} is not relative", rel), kOutside);
  std::string joined = Join(folder, rel);
  if (!IsWithin(folder, joined)) return Fail(fmt::format("path {} leaves its folder", rel), kOutside);
  return joined;
}

}  // namespace base::filepath
