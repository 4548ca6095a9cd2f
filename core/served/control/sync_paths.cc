#include "core/served/control/sync_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace fernwick::servedcontrol {

namespace {

constexpr std::string_view kSyncRoot = ".corvanta/sync-root.json";
constexpr std::string_view kConflicts = ".corvanta/conflicts/";

// The length of the valid UTF-8 sequence at s[i], 0 when none.
size_t SeqLen(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
    if (c == 0xED && b(i + 1) > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

bool SegmentAllowed(std::string_view seg) {
  if (seg.empty() || seg.front() == '.') return false;
  if (seg.find('\\') != std::string_view::npos || seg.find('\0') != std::string_view::npos) return false;
  return Utf16Units(seg) <= 255;
}

}  // namespace

size_t Utf16Units(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t n = SeqLen(s, i);
    if (n == 0) {
      ++units;
      ++i;
      continue;
    }
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

bool SyncFileAllowed(std::string_view op, std::string_view rel) {
  if (rel == kSyncRoot) return op == "put";
  if (!rel.starts_with(kConflicts) || rel.size() == kConflicts.size()) return false;
  std::string_view rest = rel.substr(kConflicts.size());
  for (;;) {
    const size_t slash = rest.find('/');
    if (!SegmentAllowed(rest.substr(0, slash))) return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return op == "put" || op == "remove";
}

bool ContainedAfterLinks(const std::string& base, const std::string& path) {
  std::string at = path;
  for (;;) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) break;
    if (at == "/" || at.empty()) return false;
    const size_t slash = at.rfind('/');
    if (slash == std::string::npos) return false;
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  char buf[PATH_MAX];
  if (::realpath(at.c_str(), buf) == nullptr) return false;
  const std::string real = buf;
  if (real == base) return true;
  const std::string prefix = base.ends_with('/') ? base : base + "/";
  return real.starts_with(prefix);
}

std::string SyncFileErrno(const base::Error& e) {
  switch (e.Errno()) {
    case EPERM: return "EPERM";
    case EACCES: return "EACCES";
    case ENOTDIR: return "ENOTDIR";
    case EISDIR: return "EISDIR";
    case ENOSPC: return "ENOSPC";
    case EROFS: return "EROFS";
    default: return "EIO";
  }
}

}  // namespace fernwick::servedcontrol
