#include "core/system/platform/login_item.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "lib/base/desktop_entry.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::platform {
namespace fp = base::filepath;
std::string BuildFolderOf(const std::string& executable) {
  std::string dir = fp::Dir(fp::Clean(executable));
  for (;;) {
    if (base::Exists(fp::Join(dir, "CMakeCache.txt"))) return dir;
    std::string up = fp::Dir(dir);
    if (up == dir) return "";
    dir = std::move(up);
  }
}

base::Result<std::string> LoginItemPath() {
  std::string base_dir = base::Getenv("XDG_CONFIG_HOME");
  if (base_dir.empty()) {
    auto home = base::HomeDir();
    if (!home) return base::FailWrap("cannot determine home directory", home.error());
    base_dir = fp::Join(*home, ".config");
  }
  return fp::Join(base_dir, "autostart", "fernwick.desktop");
}

std::string LoginItemText(const std::string& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Fernwick\n"
         "Exec=" +
         base::DesktopExecValue({executable}, true) +
         "\n"
         "X-GNOME-Autostart-enabled=true\n"
         "NoDisplay=true\n";
}

base::Status SetLoginItem(bool on, const std::string& executable) {
  std::string path = TRY(LoginItemPath());
  if (!on) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return base::FailErrno("platform: remove login item", errno);
    return base::Ok();
  }
  if (std::string build = BuildFolderOf(executable); !build.empty()) {
    return base::Fail(fmt::format("platform: {} lives in the build folder {}; only an installed Fernwick starts at login",
                                  executable, build),
                      kInBuildFolder);
  }
  const std::string text = LoginItemText(executable);
  // An entry that already says this is left as it is.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0644 &&
      st.st_size == static_cast<off_t>(text.size())) {
    if (auto now = base::ReadFileLimited(path, text.size() + 1); now && *now == text) {
      return base::Ok();
    }
  }
  auto made = base::MkdirAll(fp::Dir(path), 0755);
  if (!made) return base::FailWrap("cannot create autostart dir", made.error());
  base::WriteOptions opts;
  opts.mode = 0644;
  return base::WriteFileAtomic(path, text, opts);
}

}  // namespace fernwick::platform
