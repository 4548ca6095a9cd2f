// The private-folder store: one file per secret, mode 0600, refused when
// others may read it.
#include <sys/stat.h>
#include <unistd.h>

#include "core/secret/secret.h"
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
    // A private temporary file, synced, then renamed over the secret.
    base::WriteOptions opts;
    opts.mode = 0600;
    opts.sync = true;
    return base::WriteFileAtomic(path, value, opts);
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
