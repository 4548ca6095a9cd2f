#include "lib/base/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace base {

Status EnsurePrivateDir(const std::string& path) {
  const std::string parent = filepath::Dir(path);
  if (parent != path) TRY(MkdirAll(parent, 0700));
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return FailErrno("mkdir " + path, errno);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return FailErrno("lstat " + path, errno);
  if (!S_ISDIR(st.st_mode)) return Fail(path + " is not a folder of its own", kNotPrivate);
  if (st.st_uid != ::geteuid()) return Fail(path + " belongs to another account", kNotPrivate);
  if ((st.st_mode & 07777) != 0700) return Fail(path + " may be used by other accounts", kNotPrivate);
  return Ok();
}

Result<std::string> MakeTempDirIn(const std::string& dir, std::string_view prefix) {
  std::string tmpl = filepath::Join(dir, std::string(prefix) + "XXXXXX");
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return FailErrno("mkdtemp " + tmpl, errno);
  return std::string(buf.data());
}

}  // namespace base
