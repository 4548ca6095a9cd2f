#include "core/served/structure/folders.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/served/structure/error_code.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::structure {

Answer MakeFolders(const std::vector<Entry>& entries) {
  int done = 0;
  for (const Entry& e : entries) {
    if (::mkdir(e.ToPath.c_str(), 0777) != 0) {
      return MakeAnswer(done, base::Error::FromErrno(fmt::format("mkdir {}", e.ToPath), errno));
    }
    ++done;
  }
  return MakeAnswer(done, std::nullopt);
}

Answer EmptyTrash(const std::string& base) {
  const std::string trash = base::filepath::Join(base, std::string(kTrashDir));
  struct stat st {};
  if (::lstat(trash.c_str(), &st) != 0) {
    if (errno == ENOENT) return MakeAnswer(0, std::nullopt);
    return MakeAnswer(0, base::Error::FromErrno(fmt::format("lstat {}", trash), errno));
  }
  if (!S_ISDIR(st.st_mode)) return MakeAnswer(0, NotADirectory("lstat", trash));
  auto listed = base::ListDir(trash);
  if (!listed) return MakeAnswer(0, listed.error());
  int done = 0;
  for (const auto& entry : *listed) {
    auto st = base::RemoveAll(base::filepath::Join(trash, entry.name));
    if (!st) return MakeAnswer(done, st.error());
    ++done;
  }
  return MakeAnswer(done, std::nullopt);
}

}  // namespace fernwick::structure
