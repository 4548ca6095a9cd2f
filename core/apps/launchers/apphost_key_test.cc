#include "core/apps/launchers/apphost_key.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/apps/launcher_paths/linux_paths.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::pageapps {
namespace {

TEST(AppJSON, WrittenIntoTheFirstWindowFolderAndKeptWhenOnlyMissing) {
  base::ScopedTempDir temp("appjson-home-");
  const std::string& home = temp.path();
  ::unsetenv("XDG_DATA_HOME");
  const std::string id = "0123456789abcdef";
  const std::string path = home + "/.local/share/fernwick-apps/" + id + "/app.json";
  ASSERT_EQ(WindowDataDirs(home, id).front() + "/app.json", path);
  ASSERT_TRUE(WriteAppJSON(home, id));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  auto doc = json::Read(*base::ReadFile(path));
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["entry"].IntOr(0), 1);
  EXPECT_EQ((*doc)["appId"].StringOr(""), id);
  EXPECT_EQ((*doc)["hostBundleId"].StringOr(""), "com.fernwick.Fernwick");
  const std::string team((*doc)["teamId"].StringOr(""));
  EXPECT_EQ(team, AppHostTeam());
  ASSERT_EQ(team.size(), 10u);
  for (char c : team) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7')) << team;

  ASSERT_TRUE(base::WriteFile(path, "{}"));
  ASSERT_TRUE(WriteAppJSON(home, id, true));
  EXPECT_EQ(*base::ReadFile(path), "{}");
  ASSERT_TRUE(WriteAppJSON(home, id));
  EXPECT_EQ(*base::ReadFile(path), AppJSONText(id));
}

}  // namespace
}  // namespace fernwick::pageapps
