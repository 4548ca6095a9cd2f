#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "core/system/file_refs/macfs.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"

namespace fernwick::macfs {
namespace fp = base::filepath;
namespace {

std::string ErrnoText(int err) {
  char buf[256];
  return strerror_r(err, buf, sizeof buf);
}

base::Result<std::string> HomeTrash() {
  std::string data_home = base::Getenv("XDG_DATA_HOME");
  if (data_home.empty()) {
    auto home = base::HomeDir();
    if (!home) return base::Fail("macfs: " + home.error().message());
    data_home = fp::Join(*home, ".local", "share");
  }
  return fp::Join(data_home, "Trash");
}

// The top folder of the file system that holds path.
std::string MountTop(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "/";
  std::string cur = path;
  while (cur != "/") {
    std::string parent = fp::Dir(cur);
    struct stat pst;
    if (stat(parent.c_str(), &pst) != 0 || pst.st_dev != st.st_dev) break;
    cur = parent;
  }
  return cur;
}

// The Trash's form of a path: every byte but unreserved ones and '/'
// percent-encoded.
std::string EncodePath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Claims a free name in the Trash by creating its .trashinfo exclusively;
// gives the claimed name.
base::Result<std::string> ClaimName(const std::string& trash, const std::string& name, const std::string& info_path) {
  std::string stem = name, ext;
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string info = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", info_path,
                                 base::FormatLocal(std::chrono::system_clock::now(), "%Y-%m-%dT%H:%M:%S"));
  for (int n = 1; n < 10000; n++) {
    std::string candidate = n == 1 ? name : fmt::format("{} {}{}", stem, n, ext);
    std::string info_file = fp::Join(trash, "info", candidate + ".trashinfo");
    int fd = ::open(info_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return base::Fail("macfs: " + ErrnoText(errno));
    }
    struct stat st;
    bool taken = lstat(fp::Join(trash, "files", candidate).c_str(), &st) == 0;
    if (taken) {
      ::close(fd);
      ::unlink(info_file.c_str());
      continue;
    }
    bool ok = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    int err = errno;
    ::close(fd);
    if (!ok) {
      ::unlink(info_file.c_str());
      return base::Fail("macfs: " + ErrnoText(err));
    }
    return candidate;
  }
  return base::Fail("macfs: no free name in the Trash");
}

base::Status PrepareTrash(const std::string& trash) {
  for (const char* sub : {"files", "info"}) {
    auto st = base::MkdirAll(fp::Join(trash, sub), 0700);
    if (!st) return base::Fail("macfs: " + st.error().message());
  }
  return base::Ok();
}

}  // namespace

base::Result<std::string> TrashDirFor(const std::string& path) {
  std::string home_trash = TRY(HomeTrash());
  struct stat st, hst;
  if (lstat(path.c_str(), &st) != 0) return base::Fail("macfs: " + ErrnoText(errno));
  std::string probe = home_trash;
  while (stat(probe.c_str(), &hst) != 0 && probe != "/") probe = fp::Dir(probe);
  if (stat(probe.c_str(), &hst) == 0 && hst.st_dev == st.st_dev) return home_trash;
  return TopTrashDir(MountTop(fp::Dir(path)));
}

namespace {

// Whether the entry at path (not followed) is a folder of this user with
// mode 0700. A missing entry gives ENOENT.
base::Status CheckPrivateFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return base::FailErrno("macfs: " + path, errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 07777) != 0700) {
    return base::Fail(fmt::format("macfs: the Trash folder {} is not a private folder of this user (a link, "
                                  "another account's folder or open to others)",
                                  path));
  }
  return base::Ok();
}

// Makes the private folder at path unless it is there, then checks it.
base::Status EnsurePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    (void)::chmod(path.c_str(), 0700);  // whatever the umask took away
  } else if (errno != EEXIST) {
    return base::FailErrno("macfs: " + path, errno);
  }
  return CheckPrivateFolder(path);
}

}  // namespace

base::Result<std::string> TopTrashDir(const std::string& top) {
  const std::string uid = std::to_string(static_cast<unsigned>(getuid()));
  // A shared ".Trash" made by the administrator counts only when it is a real
  // folder with the sticky bit; each user then has a folder of their own in it.
  std::string shared = fp::Join(top, ".Trash");
  struct stat st;
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    std::string mine = fp::Join(shared, uid);
    auto checked = CheckPrivateFolder(mine);
    if (checked || checked.error().Is(base::kNotExist)) return mine;
  }
  std::string own = fp::Join(top, ".Trash-" + uid);
  auto checked = CheckPrivateFolder(own);
  if (!checked && !checked.error().Is(base::kNotExist)) return std::unexpected(checked.error());
  return own;
}

base::Status Trash(const std::string& path_in) {
  auto abs = fp::Abs(path_in);
  if (!abs) return base::Fail("macfs: " + abs.error().message());
  std::string path = *abs;
  std::string trash = TRY(TrashDirFor(path));
  std::string home_trash = TRY(HomeTrash());
  // A top-folder Trash is made private, and checked again once made: a link
  // or a folder someone else put there is refused, never written through.
  if (trash != home_trash) TRY(EnsurePrivateFolder(trash));
  TRY(PrepareTrash(trash));
  // The home trash records absolute paths; a top-folder trash records paths
  // relative to its file system's top.
  std::string info_path = path;
  if (trash != home_trash) {
    std::string top = fp::Dir(trash);
    if (fp::Base(top) == ".Trash") top = fp::Dir(top);
    auto rel = fp::Rel(top, path);
    if (rel) info_path = *rel;
  }
  std::string name = TRY(ClaimName(trash, fp::Base(path), EncodePath(info_path)));
  std::string dest = fp::Join(trash, "files", name);
  if (::rename(path.c_str(), dest.c_str()) != 0) {
    int err = errno;
    ::unlink(fp::Join(trash, "info", name + ".trashinfo").c_str());
    return base::Fail("macfs: " + ErrnoText(err));
  }
  return base::Ok();
}

}  // namespace fernwick::macfs
