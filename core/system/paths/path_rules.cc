#include "core/system/paths/path_rules.h"

#include "core/system/paths/case_fold.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::pathrel {
namespace fp = base::filepath;

std::pair<std::string, bool> ContainWithinHome(std::string_view root, std::string_view path) {
  std::string prefix = std::string(root) + "/";
  if (path.size() < prefix.size()) return {"", false};
  std::string_view head = path.substr(0, prefix.size());
  bool match = HomeCaseInsensitive() ? FoldCase(head) == FoldCase(prefix) : head == prefix;
  if (!match) return {"", false};
  return {prefix + std::string(path.substr(prefix.size())), true};
}

bool SamePath(std::string_view a, std::string_view b) {
  std::string ca = fp::Clean(a), cb = fp::Clean(b);
  if (HomeCaseInsensitive()) return FoldCase(ca) == FoldCase(cb);
  return ca == cb;
}

bool EqualOrUnder(std::string_view path, std::string_view root) {
  std::string p = fp::Clean(path), r = fp::Clean(root);
  if (HomeCaseInsensitive()) {
    p = FoldCase(p);
    r = FoldCase(r);
  }
  if (p == r) return true;
  if (r == "/") return p.starts_with('/');
  return p.size() > r.size() && p.starts_with(r) && p[r.size()] == '/';
}

bool SamePathComponent(std::string_view a, std::string_view b) {
  if (HomeCaseInsensitive()) return FoldCase(a) == FoldCase(b);
  return a == b;
}

bool HasHiddenComponent(std::string_view root, std::string_view path) {
  auto rel = fp::Rel(root, path);
  if (!rel) return true;
  for (const auto& part : base::Split(*rel, "/"))
    if (!part.empty() && part[0] == '.') return true;
  return false;
}

}  // namespace fernwick::pathrel
