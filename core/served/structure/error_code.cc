#include "core/served/structure/error_code.h"

#include <cerrno>
#include <utility>

#include <fmt/format.h>

namespace fernwick::structure {

base::Error PathError(std::string_view op, const std::string& path, std::string_view text, std::string_view code,
                      int sys_errno) {
  return base::Error(fmt::format("{} {}: {}", op, path, text), code, sys_errno);
}

base::Error NotADirectory(std::string_view op, const std::string& path) {
  return PathError(op, path, "structure: not a directory", kNotADirectory, 0);
}

namespace {

bool CarriesErrno(const base::Error& e, int err) {
  for (const base::Error* at = &e; at != nullptr; at = at->cause())
    if (at->sys_errno() == err) return true;
  return false;
}

}  // namespace

std::string ErrorCode(const base::Error& e) {
  static constexpr std::pair<int, std::string_view> kNames[] = {
      {ENOENT, "ENOENT"}, {EEXIST, "EEXIST"}, {ENOTDIR, "ENOTDIR"}, {EISDIR, "EISDIR"}, {EACCES, "EACCES"},
      {EPERM, "EPERM"},   {EXDEV, "EXDEV"},   {ENOSPC, "ENOSPC"},   {EIO, "EIO"},
  };
  if (e.Is(kNotADirectory)) return "ENOTDIR";
  // The shared missing-file code also covers ENOTDIR; only a true absence
  // counts as missing here.
  if (e.Is(base::kNotExist) && (e.Errno() == 0 || e.Errno() == ENOENT)) return "ENOENT";
  for (const auto& [err, name] : kNames)
    if (CarriesErrno(e, err)) return std::string(name);
  if (e.Is(base::kExist)) return "EEXIST";
  if (e.Is(base::kPermission)) return "EPERM";
  return "failed";
}

}  // namespace fernwick::structure
