#include "core/system/detached/detached.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fernwick::update {
namespace {
namespace fs = std::filesystem;

TEST(LauncherPath, TheUsersLinkWhenItLeadsToTheProgram) {
  char tmpl[] = "/tmp/fernwick-launcher-XXXXXX";
  std::string home = mkdtemp(tmpl);
  std::string program = home + "/.local/lib/fernwick/fernwick";
  fs::create_directories(home + "/.local/lib/fernwick");
  fs::create_directories(home + "/.local/bin");
  std::ofstream(program) << "program";
  EXPECT_EQ(LauncherPath(program, home), program) << "no link yet";
  fs::create_symlink(program, home + "/.local/bin/fernwick");
  EXPECT_EQ(LauncherPath(program, home), home + "/.local/bin/fernwick");
  EXPECT_EQ(LauncherPath("/opt/other/fernwick", home), "/opt/other/fernwick") << "the link leads elsewhere";
  EXPECT_EQ(LauncherPath(program, ""), program);
  fs::remove_all(home);
}

}  // namespace
}  // namespace fernwick::update
