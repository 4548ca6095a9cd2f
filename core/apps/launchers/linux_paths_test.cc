#include "core/apps/launchers/linux_paths.h"

#include <cstdlib>
#include <string>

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

}  // namespace
}  // namespace fernwick::pageapps
