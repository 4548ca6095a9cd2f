#include "core/apps/launcher_paths/linux_paths.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {
namespace {

namespace fp = base::filepath;

TEST(HostProgram, TheAppImageOnlyFromInsideItsMount) {
  std::string dir = *base::MakeTempDir("host-program-");
  std::string image = fp::Join(dir, "Fernwick.AppImage");
  ASSERT_TRUE(base::WriteFile(image, "image"));
  std::string mount = fp::Join(dir, "mount");
  struct Case {
    std::string name, appimage, appdir, self, want;
  } cases[] = {
      {"inside the mount", image, mount + "/", mount + "/usr/bin/fernwick", image},
      {"not under APPDIR", image, mount, dir + "/mountx/usr/bin/fernwick", dir + "/mountx/usr/bin/fernwick"},
      {"APPIMAGE missing", fp::Join(dir, "gone.AppImage"), mount, mount + "/usr/bin/fernwick", mount + "/usr/bin/fernwick"},
      {"APPIMAGE a folder", dir, mount, mount + "/usr/bin/fernwick", mount + "/usr/bin/fernwick"},
      {"relative APPIMAGE", "Fernwick.AppImage", mount, mount + "/usr/bin/fernwick", mount + "/usr/bin/fernwick"},
      {"no APPDIR", image, "", mount + "/usr/bin/fernwick", mount + "/usr/bin/fernwick"},
  };
  for (const auto& c : cases) {
    setenv("APPIMAGE", c.appimage.c_str(), 1);
    if (c.appdir.empty()) unsetenv("APPDIR");
    else setenv("APPDIR", c.appdir.c_str(), 1);
    EXPECT_EQ(HostProgram(c.self), c.want) << c.name;
  }
  unsetenv("APPIMAGE");
  unsetenv("APPDIR");
  EXPECT_EQ(HostProgram("/usr/bin/fernwick"), "/usr/bin/fernwick");
  (void)base::RemoveAll(dir);
}

// The icon and the two window folders follow the XDG folders when they are
// absolute, else the home folder's.
TEST(LinuxPaths, IconAndWindowFoldersFollowAbsoluteXdgFolders) {
  struct Case {
    const char *name, *data, *cache;  // nullptr: unset
    std::string icon, data_dir, cache_dir;
  } cases[] = {
      {"unset", nullptr, nullptr, "/h/.local/share/icons/hicolor/256x256/apps/fernwick-pageapp-a1.png",
       "/h/.local/share/fernwick-apps/a1", "/h/.cache/fernwick-apps/a1"},
      {"absolute", "/d", "/c", "/d/icons/hicolor/256x256/apps/fernwick-pageapp-a1.png", "/d/fernwick-apps/a1",
       "/c/fernwick-apps/a1"},
      {"relative", "d", "c", "/h/.local/share/icons/hicolor/256x256/apps/fernwick-pageapp-a1.png",
       "/h/.local/share/fernwick-apps/a1", "/h/.cache/fernwick-apps/a1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.data) setenv("XDG_DATA_HOME", c.data, 1);
    else unsetenv("XDG_DATA_HOME");
    if (c.cache) setenv("XDG_CACHE_HOME", c.cache, 1);
    else unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(DesktopIconPath("/h", "a1"), c.icon);
    EXPECT_EQ(WindowDataDirs("/h", "a1"), (std::vector<std::string>{c.data_dir, c.cache_dir}));
    EXPECT_EQ(LinuxDataPaths("/h", "a1"), (std::vector<std::string>{c.data_dir, c.cache_dir, c.icon}));
  }
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace fernwick::pageapps
