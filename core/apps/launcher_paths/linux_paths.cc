#include "core/apps/launcher_paths/linux_paths.h"

#include <cstdlib>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {

namespace fp = base::filepath;

namespace {
std::string AbsEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return "";
  return v;
}
}  // namespace

std::string DataHome(std::string_view home) {
  std::string env = AbsEnv("XDG_DATA_HOME");
  if (!env.empty()) return env;
  return fp::Join(home, ".local", "share");
}

std::string DesktopAppsFolder(std::string_view home) { return fp::Join(DataHome(home), "applications"); }

std::string DesktopIconPath(std::string_view home, std::string_view id) {
  std::string file = "fernwick-pageapp-" + std::string(id) + ".png";
  return fp::Join(fp::Dir(DesktopAppsFolder(home)), "icons", "hicolor", "256x256", "apps", file);
}

std::vector<std::string> WindowDataDirs(std::string_view home, std::string_view id) {
  std::string cache = AbsEnv("XDG_CACHE_HOME");
  if (cache.empty()) cache = fp::Join(home, ".cache");
  return {fp::Join(DataHome(home), "fernwick-apps", id), fp::Join(cache, "fernwick-apps", id)};
}

std::vector<std::string> LinuxDataPaths(std::string_view home, std::string_view id) {
  auto paths = WindowDataDirs(home, id);
  paths.push_back(DesktopIconPath(home, id));
  return paths;
}

std::string HostProgram(std::string_view self) {
  std::string image = AbsEnv("APPIMAGE");
  std::string dir = AbsEnv("APPDIR");
  if (image.empty() || dir.empty()) return std::string(self);
  std::string under = fp::Clean(dir);
  if (under != "/") under += "/";
  if (self.substr(0, under.size()) != under) return std::string(self);
  auto info = base::Lstat(image);
  if (!info) return std::string(self);
  if (info->is_symlink) {
    auto followed = base::Stat(image);
    if (!followed || !followed->is_regular) return std::string(self);
  } else if (!info->is_regular) {
    return std::string(self);
  }
  return image;
}

}  // namespace fernwick::pageapps
