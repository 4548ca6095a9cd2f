#include "core/apps/launchers/desktop_entry.h"

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"

namespace fernwick::pageapps {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kID = "0123456789abcdef";

// Reads Exec back the way a desktop reads it: the string escapes first, then
// the quoting of arguments, then "%%".
std::vector<std::string> SplitExec(std::string_view value) {
  std::string unescaped;
  for (size_t i = 0; i < value.size(); i++) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char n = value[++i];
      unescaped += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      unescaped += value[i];
    }
  }
  std::vector<std::string> args;
  std::string cur;
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < unescaped.size(); i++) {
    char c = unescaped[i];
    if (quoted) {
      if (c == '\\' && i + 1 < unescaped.size()) cur += unescaped[++i];
      else if (c == '"') quoted = false;
      else cur += c;
    } else if (c == ' ') {
      if (in_arg) args.push_back(cur);
      cur.clear();
      in_arg = false;
    } else if (c == '"') {
      quoted = in_arg = true;
    } else {
      cur += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(cur);
  for (auto& a : args) {
    std::string out;
    for (size_t i = 0; i < a.size(); i++) {
      out += a[i];
      if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') i++;
    }
    a = out;
  }
  return args;
}

class DesktopEntry : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = *base::MakeTempDir("desktop-entry-"); }
  void TearDown() override { (void)base::RemoveAll(dir_); }
  std::string dir_;
};

TEST_F(DesktopEntry, AwkwardNameAndProgramValidateAndSplitBack) {
  DesktopSpec spec{std::string(kID), "Tom & \"Jerry\" 100%", dir_ + "/my programs/fern$wick \\x", dir_ + "/icon.png"};
  auto built = WriteDesktopLauncher(fp::Join(dir_, "applications"), spec);
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_EQ(built->path, fp::Join(dir_, "applications", "fernwick-pageapp-0123456789abcdef.desktop"));
  EXPECT_EQ(built->bundle_id, "fernwick-pageapp-0123456789abcdef");
  EXPECT_EQ(built->loader, 1);
  auto info = base::Lstat(built->path);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->perm(), 0644u);

  auto tool = base::LookPath("desktop-file-validate");
  ASSERT_TRUE(tool) << "desktop-file-validate is missing (scripts/setup installs desktop-file-utils)";
  auto run = base::Run({*tool, built->path}, "", std::chrono::seconds(60));
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->status.ok()) << run->out << run->err;
  EXPECT_EQ(run->out + run->err, "");

  EXPECT_EQ(DesktopValue(built->path, "Name"), "Tom & \"Jerry\" 100%");
  EXPECT_EQ(SplitExec(DesktopValue(built->path, "Exec")),
            (std::vector<std::string>{spec.program, "--app", std::string(kID)}));
  EXPECT_EQ(DesktopValue(built->path, "Icon"), spec.icon);
  EXPECT_EQ(DesktopInstallID(built->path), kID);

  // Writing again replaces the entry in place.
  spec.name = "Renamed";
  ASSERT_TRUE(WriteDesktopLauncher(fp::Join(dir_, "applications"), spec));
  EXPECT_EQ(DesktopValue(built->path, "Name"), "Renamed");
}

TEST_F(DesktopEntry, TheWholeLauncherHasItsIcon) {
  unsetenv("XDG_DATA_HOME");
  auto built = BuildDesktopLauncher(dir_, std::string(kID), "Todo", "/opt/fernwick/bin/fernwick", "PNG bytes");
  ASSERT_TRUE(built) << built.error().message();
  std::string icon = fp::Join(dir_, ".local/share/icons/hicolor/256x256/apps/fernwick-pageapp-0123456789abcdef.png");
  EXPECT_EQ(built->path, fp::Join(dir_, ".local/share/applications/fernwick-pageapp-0123456789abcdef.desktop"));
  EXPECT_EQ(*base::ReadFile(icon), "PNG bytes");
  EXPECT_EQ(base::Lstat(icon)->perm(), 0644u);
  EXPECT_EQ(DesktopValue(built->path, "Icon"), icon);
  // An entry that cannot be written takes its new icon away again.
  std::string other = "fedcba9876543210";
  ASSERT_TRUE(base::RemoveAll(fp::Join(dir_, ".local/share/applications")));
  ASSERT_TRUE(base::WriteFile(fp::Join(dir_, ".local/share/applications"), "not a folder"));
  EXPECT_FALSE(BuildDesktopLauncher(dir_, other, "Other", "/opt/fernwick/bin/fernwick", "PNG"));
  EXPECT_FALSE(base::Exists(fp::Join(dir_, ".local/share/icons/hicolor/256x256/apps/fernwick-pageapp-" + other + ".png")));
}

TEST_F(DesktopEntry, RefusesABadID) {
  DesktopSpec spec{"0123456789ABCDEF", "x", "/bin/fernwick", "/i.png"};
  auto built = WriteDesktopLauncher(dir_, spec);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(), "pageapps: bad id \"0123456789ABCDEF\"");
}

TEST_F(DesktopEntry, InstallIDOnlyFromAPlainSmallEntryGroup) {
  std::string good = "[Desktop Entry]\nType=Application\nX-Fernwick-InstallID=0123456789abcdef\n";
  std::string padded = good + "# " + std::string(kDesktopEntryMax + 1 - good.size() - 3, 'x') + "\n";
  ASSERT_EQ(padded.size(), kDesktopEntryMax + 1);
  std::string fits = good + "# " + std::string(kDesktopEntryMax - good.size() - 3, 'x') + "\n";
  struct Case {
    std::string name, text;
    std::string want;
  } cases[] = {
      {"plain", good, std::string(kID)},
      {"spaces", "  [Desktop Entry]  \nX-Fernwick-InstallID = 0123456789abcdef\n  X-Fernwick-InstallID=0123456789abcdef  \n", std::string(kID)},
      {"at the limit", fits, std::string(kID)},
      {"action group", "[Desktop Entry]\nType=Application\n[Desktop Action x]\nX-Fernwick-InstallID=0123456789abcdef\n", ""},
      {"upper case", "[Desktop Entry]\nX-Fernwick-InstallID=0123456789ABCDEF\n", ""},
      {"too large", padded, ""},
      {"short id", "[Desktop Entry]\nX-Fernwick-InstallID=0123456789abcde\n", ""},
  };
  for (const auto& c : cases) {
    std::string path = fp::Join(dir_, c.name + ".desktop");
    ASSERT_TRUE(base::WriteFile(path, c.text));
    EXPECT_EQ(DesktopInstallID(path), c.want) << c.name;
  }
  // By extension: a desktop entry in any letter case; no other kind.
  ASSERT_TRUE(base::WriteFile(fp::Join(dir_, "upper.DESKTOP"), good));
  ASSERT_TRUE(base::WriteFile(fp::Join(dir_, "other.app"), good));
  EXPECT_EQ(InstallIDOf(fp::Join(dir_, "upper.DESKTOP")), kID);
  EXPECT_EQ(InstallIDOf(fp::Join(dir_, "other.app")), "");
  EXPECT_TRUE(LauncherOf(fp::Join(dir_, "plain.desktop"), kID));
  EXPECT_FALSE(LauncherOf(fp::Join(dir_, "plain.desktop"), "fedcba9876543210"));
  EXPECT_FALSE(LauncherOf(fp::Join(dir_, "plain.desktop"), ""));
  std::string link = fp::Join(dir_, "link.desktop");
  ASSERT_TRUE(base::Symlink(fp::Join(dir_, "plain.desktop"), link));
  EXPECT_EQ(DesktopInstallID(link), "");
  EXPECT_EQ(DesktopInstallID(fp::Join(dir_, "missing.desktop")), "");
}

TEST(AppDataPaths, OnlyForTheLinuxBundleForm) {
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(AppDataPaths("/h", "fernwick-pageapp-0123456789abcdef"),
            (std::vector<std::string>{"/h/.local/share/fernwick-apps/0123456789abcdef",
                                      "/h/.cache/fernwick-apps/0123456789abcdef",
                                      "/h/.local/share/icons/hicolor/256x256/apps/fernwick-pageapp-0123456789abcdef.png"}));
  setenv("XDG_DATA_HOME", "/d", 1);
  setenv("XDG_CACHE_HOME", "relative", 1);
  EXPECT_EQ(AppDataPaths("/h", "fernwick-pageapp-0123456789abcdef"),
            (std::vector<std::string>{"/d/fernwick-apps/0123456789abcdef", "/h/.cache/fernwick-apps/0123456789abcdef",
                                      "/d/icons/hicolor/256x256/apps/fernwick-pageapp-0123456789abcdef.png"}));
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  for (std::string_view other : {"fernwick-pageapp-0123456789abcde", "fernwick-pageapp-0123456789ABCDEF",
                                 "com.fernwick.pageapp.0123456789abcdef", ""}) {
    EXPECT_TRUE(AppDataPaths("/h", other).empty()) << other;
  }
}

TEST_F(DesktopEntry, AKnownEntryIsReadAgainOnceItChanges) {
  const std::string path = dir_ + "/fernwick-pageapp-0123456789abcdef.desktop";
  auto write = [&](const std::string& id) {
    ASSERT_TRUE(base::WriteFile(path, "[Desktop Entry]\nType=Application\nName=A\nX-Fernwick-InstallID=" + id + "\n"));
  };
  write("0123456789abcdef");
  EXPECT_TRUE(KnownLauncherOf(path, "0123456789abcdef"));
  EXPECT_TRUE(KnownLauncherOf(path, "0123456789abcdef"));  // remembered
  EXPECT_FALSE(KnownLauncherOf(path, "fedcba9876543210"));
  // Rewritten in place with another id (same size): read again.
  write("fedcba9876543210");
  EXPECT_FALSE(KnownLauncherOf(path, "0123456789abcdef"));
  EXPECT_TRUE(KnownLauncherOf(path, "fedcba9876543210"));
  ASSERT_TRUE(base::RemoveAll(path));
  EXPECT_FALSE(KnownLauncherOf(path, "fedcba9876543210"));
}

}  // namespace
}  // namespace fernwick::pageapps
