#include "core/system/platform/download_mark.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <vector>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/strings.h"

namespace fernwick::platform {
namespace {

constexpr std::string_view kXdgPrefix = "user.xdg.";

bool Absent(int err) { return err == ENODATA || err == ENOTSUP; }

// The attribute's value; found false when it (or attribute support) is absent.
base::Result<std::pair<std::string, bool>> ReadAttr(const std::string& path, const char* name) {
  for (;;) {
    ssize_t size = getxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) {
      if (Absent(errno)) return std::pair<std::string, bool>{"", false};
      return base::FailErrno("platform: read attribute of " + path, errno);
    }
    std::string value(static_cast<size_t>(size), '\0');
    ssize_t n = getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0) {
      if (errno == ERANGE) continue;  // it grew in between
      if (Absent(errno)) return std::pair<std::string, bool>{"", false};
      return base::FailErrno("platform: read attribute of " + path, errno);
    }
    value.resize(static_cast<size_t>(n));
    return std::pair<std::string, bool>{std::move(value), true};
  }
}

// The names of src's "user.xdg." attributes.
base::Result<std::vector<std::string>> XdgAttrs(const std::string& path) {
  for (;;) {
    ssize_t size = listxattr(path.c_str(), nullptr, 0);
    if (size < 0) {
      if (Absent(errno)) return std::vector<std::string>{};
      return base::FailErrno("platform: list attributes of " + path, errno);
    }
    std::string buf(static_cast<size_t>(size), '\0');
    ssize_t n = listxattr(path.c_str(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == ERANGE) continue;
      if (Absent(errno)) return std::vector<std::string>{};
      return base::FailErrno("platform: list attributes of " + path, errno);
    }
    std::vector<std::string> out;
    size_t i = 0;
    while (i < static_cast<size_t>(n)) {
      std::string name(buf.c_str() + i);
      i += name.size() + 1;
      if (base::HasPrefix(name, kXdgPrefix)) out.push_back(name);
    }
    return out;
  }
}

}  // namespace

base::Result<std::string> MarkDigest(const std::string& path) {
  auto [value, found] = TRY(ReadAttr(path, kOriginAttr));
  if (!found) return std::string();
  std::string mark = base::TrimSpace(value);
  std::string input = "quarantine";
  input.push_back('\0');
  input += mark;
  return base::HexEncode(base::Sha256(input).substr(0, 16));
}

bool FileDownloadMark(const std::string& path) {
  auto d = MarkDigest(path);
  return d && !d->empty();
}

bool LocalSaveMark(const std::string&) { return false; }

base::Status KeepDownloadMark(const std::string& src, const std::string& dst) {
  std::vector<std::string> names = TRY(XdgAttrs(src));
  for (const std::string& name : names) {
    auto [value, found] = TRY(ReadAttr(src, name.c_str()));
    if (!found) continue;
    if (setxattr(dst.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
      return base::FailErrno("platform: set attribute of " + dst, errno);
    }
  }
  return base::Ok();
}

base::Status KeepDownloadMarkForSave(const std::string& src, const std::string& dst) {
  return KeepDownloadMark(src, dst);
}

bool CarryAppDownloadMark(const std::string&, const std::string&) { return false; }

std::chrono::system_clock::time_point WrittenAt(const std::string& path) {
  using namespace std::chrono;
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &sx) != 0) return {};
  auto tp = [](const struct statx_timestamp& t) {
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
  };
  auto mtime = tp(sx.stx_mtime);
  if (!(sx.stx_mask & STATX_BTIME)) return mtime;
  return std::max(mtime, tp(sx.stx_btime));
}

}  // namespace fernwick::platform
