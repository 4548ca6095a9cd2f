#include "core/system/paths/path_rules.h"

#include "core/system/paths/case_fold.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::pathrel {
namespace fp = base::filepath;

std::pair<std::string, bool> ContainWithinHome(std::string_view root, std::string_view path) {
  if (!HomeCaseInsensitive()) {
    // The root and a slash begin the path: it is its own answer.
    if (path.size() <= root.size() || path[root.size()] != '/' || !path.starts_with(root)) return {"", false};
    return {std::string(path), true};
  }
  std::string prefix = std::string(root) + "/";
  if (path.size() < prefix.size()) return {"", false};
  std::string_view head = path.substr(0, prefix.size());
  bool match = HomeCaseInsensitive() ? FoldCase(head) == FoldCase(prefix) : head == prefix;
  if (!match) return {"", false};
  return {prefix + std::string(path.substr(prefix.size())), true};
}

bool StrictlyInside(std::string_view root, std::string_view path) {
  if (HomeCaseInsensitive()) return ContainWithinHome(root, path).second;
  return path.size() > root.size() && path[root.size()] == '/' && path.starts_with(root);
}

bool SamePath(std::string_view a, std::string_view b) {
  std::string ca = fp::Clean(a), cb = fp::Clean(b);
  if (HomeCaseInsensitive()) return FoldCase(ca) == FoldCase(cb);
  return ca == cb;
}

namespace {

// EqualOrUnder of two clean paths, compared as they are.
bool CleanEqualOrUnder(std::string_view p, std::string_view r) {
  if (p == r) return true;
  if (r == "/") return p.starts_with('/');
  return p.size() > r.size() && p.starts_with(r) && p[r.size()] == '/';
}

}  // namespace

bool EqualOrUnder(std::string_view path, std::string_view root) {
  // Clean paths on a case-sensitive home are compared without a copy.
  if (fp::IsClean(path) && fp::IsClean(root) && !HomeCaseInsensitive()) return CleanEqualOrUnder(path, root);
  std::string p = fp::Clean(path), r = fp::Clean(root);
  if (HomeCaseInsensitive()) {
    p = FoldCase(p);
    r = FoldCase(r);
  }
  return CleanEqualOrUnder(p, r);
}

bool SamePathComponent(std::string_view a, std::string_view b) {
  if (HomeCaseInsensitive()) return FoldCase(a) == FoldCase(b);
  return a == b;
}

bool HasHiddenComponent(std::string_view root, std::string_view path) {
  // A clean path below a clean root: its names after the root's, as they
  // are (what Rel would give).
  if (fp::IsClean(root) && fp::IsClean(path) && root != "/" && path.size() > root.size() + 1 &&
      path.starts_with(root) && path[root.size()] == '/') {
    std::string_view rest = path.substr(root.size() + 1);
    for (size_t at = 0; at < rest.size();) {
      if (rest[at] == '.') return true;
      const size_t slash = rest.find('/', at);
      if (slash == std::string_view::npos) return false;
      at = slash + 1;
    }
    return false;
  }
  auto rel = fp::Rel(root, path);
  if (!rel) return true;
  for (const auto& part : base::Split(*rel, "/"))
    if (!part.empty() && part[0] == '.') return true;
  return false;
}

}  // namespace fernwick::pathrel
