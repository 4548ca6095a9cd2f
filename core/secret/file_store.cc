// The private-folder store: one file per secret, mode 0600, refused when
// others may read it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/secret/secret.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::secret {
namespace {

class FileStore : public Store {
 public:
  explicit FileStore(std::string dir) : dir_(std::move(dir)) {}

  base::Status Delete(const std::string& name) override {
    TRY(CheckName(name));
    if (::unlink(Path(name).c_str()) != 0 && errno != ENOENT) return base::FailErrno("secret: remove", errno);
    return base::Ok();
  }

  base::Result<GetResult> Get(const std::string& name) override {
    TRY(CheckName(name));
    std::string path = Path(name);
    auto priv = CheckPrivate(path);
    if (!priv) {
      if (priv.error().Is(base::kNotExist)) return GetResult{};
      return base::Fail(priv.error());
    }
    std::string value = TRY(base::ReadFile(path));
    return GetResult{std::move(value), true};
  }

  std::string Kind() const override { return "file"; }

  base::Status Set(const std::string& name, const std::string& value) override {
    TRY(CheckName(name));
    TRY(base::MkdirAll(dir_, 0700));
    std::string path = Path(name);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return base::Failf("secret: {} is not a regular file", path);
    }
    std::string tmp = base::filepath::Join(dir_, "." + name + "." + base::RandomHex(8) + ".tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return base::FailErrno("secret: create", errno);
    auto fail = [&](const char* what) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return base::FailErrno(what, err);
    };
    if (::fchmod(fd, 0600) != 0) return fail("secret: chmod");
    size_t off = 0;
    while (off < value.size()) {
      ssize_t n = ::write(fd, value.data() + off, value.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail("secret: write");
      }
      off += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("secret: sync");
    if (::close(fd) != 0) {
      int err = errno;
      ::unlink(tmp.c_str());
      return base::FailErrno("secret: close", err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      int err = errno;
      ::unlink(tmp.c_str());
      return base::FailErrno("secret: rename", err);
    }
    return base::Ok();
  }

 private:
  std::string Path(const std::string& name) const { return base::filepath::Join(dir_, name); }

  static base::Status CheckPrivate(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return base::FailErrno("secret: " + path, errno);
    if (!S_ISREG(st.st_mode)) return base::Failf("secret: {} is not a regular file", path);
    if (st.st_mode & 0077) {
      return base::Failf("secret: {} is readable by other users (mode {:o})", path, st.st_mode & 0777);
    }
    return base::Ok();
  }

  std::string dir_;
};

}  // namespace

std::unique_ptr<Store> OpenFileStore(const std::string& dir) { return std::make_unique<FileStore>(dir); }

}  // namespace fernwick::secret
