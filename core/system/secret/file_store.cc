// The private-folder store: one file per secret, mode 0600, refused when
// others may read it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/system/secret/secret.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::secret {
namespace {

// A secret is one short value; a larger file is not one of ours.
constexpr size_t kMaxSecretBytes = 1 << 20;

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
    // Opened without following a link, and checked on the descriptor that is
    // then read: nothing can be swapped in between.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT) return GetResult{};
      if (err == ELOOP) return base::Failf("secret: {} is not a regular file", path);
      return base::FailErrno("secret: " + path, err);
    }
    Fd owned(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) return base::FailErrno("secret: " + path, errno);
    TRY(CheckPrivate(path, st));
    std::string value;
    char buf[4096];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::FailErrno("secret: read " + path, errno);
      }
      if (n == 0) break;
      if (value.size() + static_cast<size_t>(n) > kMaxSecretBytes) return base::Failf("secret: {} is too large", path);
      value.append(buf, static_cast<size_t>(n));
    }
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
    // A private temporary file, synced, then renamed over the secret.
    base::WriteOptions opts;
    opts.mode = 0600;
    opts.sync = true;
    return base::WriteFileAtomic(path, value, opts);
  }

 private:
  std::string Path(const std::string& name) const { return base::filepath::Join(dir_, name); }

  struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { ::close(fd); }
  };

  static base::Status CheckPrivate(const std::string& path, const struct stat& st) {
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
