#include "app/platform/app_entries.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/platform/xdg_env_testing.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::app::platform {
namespace {

model::InstalledApp App(std::string id, std::string name, std::string launcher = "") {
  model::InstalledApp out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.launcher = std::move(launcher);
  return out;
}

// The inode of a file: a rewrite (by rename) changes it.
uint64_t Inode(const std::string& path) {
  auto info = base::Stat(path);
  return info ? info->ino : 0;
}

class AppEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = desktop_.Sub("data/applications");
    ASSERT_TRUE(base::MkdirAll(folder_).has_value());
  }
  std::string File(const std::string& name) const { return folder_ + "/" + name; }
  TempDesktop desktop_;
  std::string folder_;
  const std::string program_ = "/opt/fern wick/fernwick-app";
};

TEST_F(AppEntriesTest, EntriesFollowTheInstalledApps) {
  for (const char* name : {"b1.installed-old.desktop", "b1.desktop", "other.desktop", "b2.installed-x.desktop"}) {
    ASSERT_TRUE(base::WriteFile(File(name), "[Desktop Entry]\n", 0644).has_value());
  }
  AppEntries entries(folder_, program_, "b1");
  std::vector<std::string> opened;
  shellrules::SpotlightApps apps(entries, [&](const std::string& id) { opened.push_back(id); });
  // Launched from b's entry before the first list.
  EXPECT_TRUE(apps.continueActivity({program_, "--open-app", "b"}));

  apps.update({});
  EXPECT_FALSE(base::Exists(File("b1.installed-old.desktop")));
  for (const char* name : {"b1.desktop", "other.desktop", "b2.installed-x.desktop"}) EXPECT_TRUE(base::Exists(File(name)));

  apps.update({App("a", "Todo List"), App("b", "Notes")});
  const std::string a = File("b1.installed-a.desktop"), b = File("b1.installed-b.desktop");
  ASSERT_TRUE(base::Exists(a));
  ASSERT_TRUE(base::Exists(b));
  EXPECT_EQ(opened, (std::vector<std::string>{"b"}));
  const std::string text = *base::ReadFile(a);
  EXPECT_NE(text.find("\nName=Todo List\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nComment=HTML file app\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nKeywords=Todo;List;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"/opt/fern wick/fernwick-app\" --open-app a\n"), std::string::npos) << text;
  if (base::LookPath("desktop-file-validate")) {
    for (const std::string& f : {a, b}) {
      auto valid = base::Run({"desktop-file-validate", f}, "", std::chrono::seconds(20));
      ASSERT_TRUE(valid.has_value());
      EXPECT_TRUE(valid->status.ok()) << f << ": " << valid->out << valid->err;
    }
  } else {
    ADD_FAILURE() << "desktop-file-validate is not installed (desktop-file-utils)";
  }

  const uint64_t aNode = Inode(a), bNode = Inode(b);
  apps.update({App("a", "Todo List"), App("b", "Diary")});
  EXPECT_EQ(Inode(a), aNode);
  EXPECT_NE(Inode(b), bNode);
  EXPECT_NE(base::ReadFile(b)->find("\nName=Diary\n"), std::string::npos);

  const uint64_t bNow = Inode(b);
  apps.update({App("a", "Todo List"), App("b", "Diary")});
  EXPECT_EQ(Inode(a), aNode);
  EXPECT_EQ(Inode(b), bNow);

  apps.update({App("b", "Diary")});
  EXPECT_FALSE(base::Exists(a));
  EXPECT_EQ(Inode(b), bNow);
  EXPECT_EQ(opened, (std::vector<std::string>{"b"}));
}

TEST_F(AppEntriesTest, LaunchersThatAreEntriesAndUnsafeIDsGetNone) {
  const std::string launcher = desktop_.Sub("data/applications/fernwick-pageapp-c.desktop");
  ASSERT_TRUE(base::WriteFile(launcher, "[Desktop Entry]\n", 0644).has_value());
  AppEntries entries(folder_, program_, "b1");
  shellrules::SpotlightApps apps(entries, [](const std::string&) {});
  apps.update({App("c", "Cards", launcher), App("../x", "Escape"), App("d", "Dots", desktop_.Sub("missing.desktop"))});
  EXPECT_FALSE(base::Exists(File("b1.installed-c.desktop")));
  EXPECT_TRUE(base::Exists(File("b1.installed-d.desktop")));
  EXPECT_EQ(base::ListDir(desktop_.Sub("data"))->size(), 1u);  // nothing beside applications/
  // An app that gets a launcher entry later loses its own.
  apps.update({App("d", "Dots", launcher)});
  EXPECT_FALSE(base::Exists(File("b1.installed-d.desktop")));
  EXPECT_EQ(entries.PathOf("a/b"), "");
}

}  // namespace
}  // namespace fernwick::app::platform
