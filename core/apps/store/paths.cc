#include "core/apps/store/paths.h"

#include <algorithm>

#include "core/system/paths/case_fold.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::pageapps {

namespace fp = base::filepath;

bool InTrash(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.find("/.Trash/") != std::string::npos || p.find("/Trash/files/") != std::string::npos ||
      p.find("/.Trash-") != std::string::npos) {
    return true;
  }
  return base::ToLower(p).find("/$recycle.bin/") != std::string::npos;
}

bool LauncherPresent(const std::string& path) {
  if (path.empty() || InTrash(path)) return false;
  std::string name = fp::Base(path);
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : base::ToLower(name.substr(dot));
  if (ext == ".desktop" || ext == ".lnk") {
    auto info = base::Lstat(path);
    return info && info->is_regular;
  }
  return base::IsDir(path);
}

bool SameDocumentPath(std::string_view a, std::string_view b) {
  std::string ca = fp::Clean(a), cb = fp::Clean(b);
  if (ca == cb) return true;
  if (pathrel::FoldCase(ca) != pathrel::FoldCase(cb)) return false;
  auto sa = base::Stat(ca), sb = base::Stat(cb);
  if (!sa || !sb) return true;
  return sa->dev == sb->dev && sa->ino == sb->ino;
}

}  // namespace fernwick::pageapps
