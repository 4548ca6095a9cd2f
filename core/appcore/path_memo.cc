#include "core/appcore/path_memo.h"

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::appcore {

namespace fp = base::filepath;

const PathMemo::Identity& PathMemo::Of(const std::string& path) {
  auto it = seen_.find(path);
  if (it != seen_.end()) return it->second;
  Identity id;
  if (auto st = base::Stat(path)) id = {true, static_cast<unsigned long long>(st->dev), static_cast<unsigned long long>(st->ino)};
  return seen_.emplace(path, id).first->second;
}

bool PathMemo::SameOrBelow(std::string_view path, std::string_view base) {
  std::string p = fp::Clean(path);
  if (base.empty()) return p.starts_with("/");
  std::string b = fp::Clean(base);
  if (p == b || p.starts_with(b == "/" ? b : b + "/")) return true;
  const Identity target = Of(b);
  if (!target.exists) return false;
  for (std::string cur = p;;) {
    const Identity& id = Of(cur);
    if (id.exists && id.dev == target.dev && id.ino == target.ino) return true;
    std::string up = fp::Dir(cur);
    if (up == cur) return false;
    cur = std::move(up);
  }
}

}  // namespace fernwick::appcore
