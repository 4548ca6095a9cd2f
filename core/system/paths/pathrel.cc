#include "core/system/paths/pathrel.h"

#include <vector>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pathrel {
namespace fp = base::filepath;

bool SameOrBelow(std::string_view path, std::string_view base) {
  std::string p = fp::Clean(path);
  if (base.empty()) return p.starts_with("/");
  std::string b = fp::Clean(base);
  if (p == b) return true;
  if (p.starts_with(b == "/" ? b : b + "/")) return true;
  auto target = base::Stat(b);
  if (!target) return false;
  std::string cur = p;
  for (;;) {
    auto info = base::Stat(cur);
    if (info && info->dev == target->dev && info->ino == target->ino) return true;
    std::string up = fp::Dir(cur);
    if (up == cur) return false;
    cur = up;
  }
}

base::Result<std::string> RealPath(std::string_view path) {
  std::string cur = TRY(fp::Abs(path));
  std::vector<std::string> removed;  // last component first
  for (;;) {
    auto resolved = fp::EvalSymlinks(cur);
    if (resolved) {
      std::string out = *resolved;
      for (auto it = removed.rbegin(); it != removed.rend(); ++it) out = fp::Join(out, *it);
      return out;
    }
    if (!resolved.error().Is(base::kNotExist)) return base::Fail(resolved.error());
    std::string up = fp::Dir(cur);
    if (up == cur) return base::Fail(resolved.error());
    removed.push_back(fp::Base(cur));
    cur = up;
  }
}

Relation Relate(std::string_view a, std::string_view b) {
  bool x = SameOrBelow(a, b), y = SameOrBelow(b, a);
  if (x && y) return Relation::kSame;
  if (x) return Relation::kFirstBelow;
  if (y) return Relation::kSecondBelow;
  return Relation::kApart;
}

}  // namespace fernwick::pathrel
