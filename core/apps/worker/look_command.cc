#include "core/apps/worker/look_command.h"

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::appworker {
namespace {

bool Executable(const std::string& path) {
  auto st = base::Stat(path);
  return st && st->is_regular && (st->mode & 0111) != 0;
}

std::string Under(const std::string& dir, const std::string& elem) {
  if (elem.starts_with("/")) return elem;
  return elem.empty() ? dir : base::filepath::Join(dir, elem);
}

}  // namespace

std::optional<std::string> LookCommand(const std::string& name, const std::string& dir,
                                       const std::vector<std::string>& env) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    std::string path = Under(dir, name);
    if (Executable(path)) return path;
    return std::nullopt;
  }
  std::string path_value;
  for (const std::string& entry : env)
    if (entry.starts_with("PATH=")) path_value = entry.substr(5);
  if (path_value.empty()) return std::nullopt;
  for (const std::string& elem : base::Split(path_value, ":")) {
    std::string candidate = base::filepath::Join(Under(dir, elem), name);
    if (Executable(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace fernwick::appworker
