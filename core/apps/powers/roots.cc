#include "core/apps/powers/roots.h"

#include <optional>
#include <vector>

#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {

namespace {

constexpr size_t kMaxRel = 1024;

struct Id {
  uint64_t dev, ino;
  bool operator==(const Id&) const = default;
};

std::optional<Id> IdOf(const std::string& path) {
  auto info = base::Stat(path);
  if (!info) return std::nullopt;
  return Id{info->dev, info->ino};
}

// path, then each folder above it, up to "/".
template <typename Visit>
void WalkUp(std::string path, Visit visit) {
  while (true) {
    if (visit(path)) return;
    if (path == "/" || path.empty()) return;
    std::string up = base::filepath::Dir(path);
    if (up == path) return;
    path = std::move(up);
  }
}

bool HiddenComponent(std::string_view path) {
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at && path[at] == '.') return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

base::Error PathRefusedError() { return base::Error(std::string(kPathRefusedText), kPathRefused); }

base::Error PathRefusal(std::string_view reason) {
  return base::Error(std::string(kPathRefusedText) + ": " + std::string(reason), kPathRefused);
}

std::string_view PathRefusalReason(const base::Error& e) {
  if (e.code() != kPathRefused) return "";
  std::string_view m = e.message();
  if (m.size() <= kPathRefusedText.size() + 2) return "";
  return m.substr(kPathRefusedText.size() + 2);
}

base::Result<std::string> RootAllowed(const std::string& path, std::string_view kind, const std::string& config) {
  if (!path.starts_with('/') || path.find('\0') != std::string::npos) return base::Fail(PathRefusedError());
  const bool save = kind == "save";
  const std::string target = save ? base::filepath::Dir(path) : path;
  const std::string resolved = TRY(base::filepath::EvalSymlinks(target));
  const base::FileInfo info = TRY(base::Stat(resolved));
  const bool fits = (kind == "file" && info.is_regular) || ((kind == "directory" || save) && info.is_dir);
  if (!fits) return base::Fail(PathRefusal("kind"));
  std::string result = resolved;
  if (save) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name.starts_with('.')) return base::Fail(PathRefusal("kind"));
    result = base::filepath::Join(resolved, name);
    auto entry = base::Lstat(result);
    if (entry && !entry->is_regular) return base::Fail(PathRefusal("kind"));
  }
  if (HiddenComponent(result)) return base::Fail(PathRefusal("hidden"));
  if (InsideConfig(result, config)) return base::Fail(PathRefusal("config"));
  if (std::string reason = LibraryRefused(result); !reason.empty()) return base::Fail(PathRefusal(reason));
  return result;
}

bool SafeRel(std::string_view rel) {
  if (rel.empty() || rel.size() > kMaxRel || rel.starts_with('/')) return false;
  if (rel.find('\0') != std::string_view::npos || rel.find('\\') != std::string_view::npos) return false;
  size_t at = 0;
  while (true) {
    size_t end = rel.find('/', at);
    const std::string_view part = rel.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (part.empty() || part.starts_with('.')) return false;
    if (end == std::string_view::npos) return true;
    at = end + 1;
  }
}

bool InsideConfig(const std::string& path, const std::string& config) {
  const std::optional<Id> cfg = IdOf(config);
  if (!cfg) return true;
  bool inside = false;
  WalkUp(path, [&](const std::string& p) {
    inside = IdOf(p) == cfg;
    return inside;
  });
  return inside;
}

std::string LibraryRefused(const std::string& path) {
  auto home = base::HomeDir();
  if (!home || home->empty()) return "";
  const std::string library = base::filepath::Join(*home, "Library");
  if (const std::optional<Id> lib = IdOf(library)) {
    std::vector<Id> clouds;
    for (const char* cloud : {"Mobile Documents", "CloudStorage"}) {
      if (auto id = IdOf(base::filepath::Join(library, cloud))) clouds.push_back(*id);
    }
    std::string answer;
    WalkUp(path, [&](const std::string& p) {
      const std::optional<Id> id = IdOf(p);
      if (!id) return false;
      for (const Id& c : clouds) {
        if (*id == c) return true;
      }
      if (*id == *lib) {
        answer = "library";
        return true;
      }
      return false;
    });
    if (!answer.empty()) return answer;
  }
  const std::optional<Id> target = IdOf(path);
  if (!target) return "";
  auto resolved_home = base::filepath::EvalSymlinks(*home);
  bool above = false;
  WalkUp(resolved_home ? *resolved_home : *home, [&](const std::string& p) {
    above = IdOf(p) == target;
    return above;
  });
  return above ? "home" : "";
}

}  // namespace fernwick::pageapps
