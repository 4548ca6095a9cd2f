#include "core/served/storage/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "lib/base/filepath.h"
#include "lib/base/utf8.h"

namespace fernwick::served {
namespace fp = base::filepath;
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view StatusCode(int status) {
  switch (status) {
    case 400:
      return "path_400";
    case 403:
      return "path_403";
    default:
      return "path_404";
  }
}

}  // namespace

base::Error PathError(int status, std::string_view message) {
  return base::Error(std::string(message), StatusCode(status));
}

int PathErrorStatus(const base::Error& e) {
  for (int status : {400, 403, 404})
    if (e.Is(StatusCode(status))) return status;
  return 0;
}

base::Result<std::string> DecodeOnce(std::string_view raw) {
  if (raw.find('%') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  std::string run;
  auto flush = [&]() -> bool {
    if (run.empty()) return true;
    if (!base::ValidUTF8(run)) return false;
    out += run;
    run.clear();
    return true;
  };
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == '%') {
      if (raw.size() - i < 3) return base::Fail(PathError(400, kMalformedEncoding));
      const int hi = HexValue(raw[i + 1]), lo = HexValue(raw[i + 2]);
      if (hi < 0 || lo < 0) return base::Fail(PathError(400, kMalformedEncoding));
      run.push_back(static_cast<char>(hi * 16 + lo));
      i += 3;
      continue;
    }
    if (!flush()) return base::Fail(PathError(400, kMalformedEncoding));
    out.push_back(raw[i]);
    ++i;
  }
  if (!flush()) return base::Fail(PathError(400, kMalformedEncoding));
  return out;
}

base::Result<std::vector<std::string>> ValidateSegments(std::string_view doc) {
  if (doc.empty() || doc.find('\0') != std::string_view::npos || doc.find('\\') != std::string_view::npos ||
      doc[0] == '/')
    return base::Fail(PathError(400, kInvalidPath));
  std::vector<std::string> segs;
  size_t at = 0;
  while (at <= doc.size()) {
    size_t slash = doc.find('/', at);
    if (slash == std::string_view::npos) slash = doc.size();
    if (slash > at) segs.emplace_back(doc.substr(at, slash - at));
    at = slash + 1;
  }
  if (segs.empty()) return base::Fail(PathError(400, kInvalidPath));
  for (const auto& s : segs) {
    if (s == "." || s == "..") return base::Fail(PathError(400, kInvalidPath));
    if (s[0] == '.') return base::Fail(PathError(404, kFileNotFound));
    if (base::UTF16Length(s) >= 256) return base::Fail(PathError(400, kInvalidPath));
  }
  if (segs[0] == kReservedTop) return base::Fail(PathError(404, kFileNotFound));
  return segs;
}

base::Result<std::string> RealpathNearestParent(const std::string& path) {
  auto abs = fp::Abs(path);
  if (!abs) return base::Fail(PathError(403, kAccessDenied));
  std::string current = std::move(*abs);
  std::vector<std::string> stripped;
  for (;;) {
    // (One walk by the kernel for a path without links, see EvalSymlinks.)
    if (auto real = fp::EvalSymlinks(current)) {
      std::string out = fp::Clean(*real);
      for (auto it = stripped.rbegin(); it != stripped.rend(); ++it) out = fp::Join(out, *it);
      return out;
    } else if (real.error().Errno() != ENOENT) {
      return base::Fail(PathError(403, kAccessDenied));
    }
    const std::string parent = fp::Dir(current);
    if (parent == current) return base::Fail(PathError(403, kAccessDenied));
    stripped.push_back(fp::Base(current));
    current = parent;
  }
}

bool NamesBookkeeping(std::string_view rel) {
  size_t at = 0;
  while (at <= rel.size()) {
    size_t slash = rel.find('/', at);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string_view seg = rel.substr(at, slash - at);
    if (seg.size() == 9) {
      std::string lower(seg);
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (lower == ".corvanta") return true;
    }
    at = slash + 1;
  }
  return false;
}

bool IsMissingPathError(const base::Error& e) {
  const int err = e.Errno();
  return err == ENOENT || err == ENOTDIR || (err == 0 && e.Is(base::kNotExist));
}

std::string ToUnix(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

std::string UpathJoin(std::initializer_list<std::string_view> elems) {
  std::string joined = fp::JoinList(elems);
  return joined.empty() ? "." : joined;
}

std::string UpathResolve(std::string_view path) {
  if (path.empty()) path = ".";
  auto abs = fp::Abs(path);
  return abs ? *abs : fp::Clean(path);
}

std::string UpathDir(std::string_view path) { return fp::Dir(path); }
std::string UpathBase(std::string_view path) { return fp::Base(path); }
bool UpathIsAbsolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

}  // namespace fernwick::served
