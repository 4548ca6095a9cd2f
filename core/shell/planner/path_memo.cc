#include "core/shell/planner/path_memo.h"

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::appcore {

namespace fp = base::filepath;

bool LooksClean(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() == 1) return true;
  if (path.back() == '/') return false;
  // Each element after a "/": not empty, not "." and not "..".
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string_view rest = path.substr(i + 1);
    if (rest.empty() || rest[0] == '/') return false;
    if (rest[0] == '.' && (rest.size() == 1 || rest[1] == '/')) return false;
    if (rest.starts_with("..") && (rest.size() == 2 || rest[2] == '/')) return false;
  }
  return true;
}

namespace {

bool TextBelow(std::string_view p, std::string_view b) {
  if (p == b) return true;
  if (b == "/") return p.starts_with("/");
  return p.size() > b.size() && p.starts_with(b) && p[b.size()] == '/';
}

}  // namespace

const PathMemo::Identity& PathMemo::Of(std::string_view path) {
  auto it = seen_.find(path);
  if (it != seen_.end()) return it->second;
  Identity id;
  if (auto st = base::Stat(std::string(path))) id = {true, static_cast<unsigned long long>(st->dev), static_cast<unsigned long long>(st->ino)};
  return seen_.emplace(std::string(path), id).first->second;
}

bool PathMemo::SameOrBelow(std::string_view raw_path, std::string_view raw_base) {
  if (raw_base.empty()) raw_base = "/";
  // Paths of the facts are clean already: text them as they are.
  std::string p_clean, b_clean;
  std::string_view p = raw_path, b = raw_base;
  if (!LooksClean(p)) p = p_clean = fp::Clean(p);
  if (!LooksClean(b)) b = b_clean = fp::Clean(b);
  if (TextBelow(p, b)) return true;
  const Identity target = Of(b);
  if (!target.exists) return false;
  for (std::string cur(p);;) {
    const Identity& id = Of(cur);
    if (id.exists && id.dev == target.dev && id.ino == target.ino) return true;
    std::string up = fp::Dir(cur);
    if (up == cur) return false;
    cur = std::move(up);
  }
}

}  // namespace fernwick::appcore
