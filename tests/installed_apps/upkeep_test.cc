// The start-up upkeep of installed apps in a running core under the desktop
// app: a desktop entry whose record has no loader version is rebuilt for the
// running program, none is rebuilt while the update state reads a fresh
// "applying", and an entry whose record cannot be written stays as it was.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kID[] = "0123456789abcdef";

struct Seeded {
  std::string entry, old_text;
};

// An installed app made by an older Fernwick: its record has no loader
// version and its entry starts a program that is gone.
Seeded SeedOldApp(const HostFolders& f) {
  Seeded s;
  const std::string apps = f.home + "/.local/share/applications";
  fs::create_directories(apps);
  fs::create_directories(f.config_dir + "/apps");
  s.entry = apps + "/fernwick-pageapp-" + kID + ".desktop";
  s.old_text = fmt::format(
      "[Desktop Entry]\nType=Application\nName=Todo\nExec=/opt/gone/fernwick --app {0}\nIcon=accessories-text-editor\n"
      "X-Fernwick-InstallID={0}\nX-Fernwick-BundleID=fernwick-pageapp-{0}\n",
      kID);
  std::ofstream(s.entry) << s.old_text;
  std::ofstream(f.home + "/todo.html") << "<html><body>todo</body></html>";
  std::ofstream(f.config_dir + "/apps/installed-v2.json") << fmt::format(
      R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Todo","documentPath":"{}/todo.html",)"
      R"("launcherPath":"{}","bundleId":"fernwick-pageapp-{}","installedAt":"2026-01-02T03:04:05Z","owner":"yours"}}]}})",
      kID, f.home, s.entry, kID);
  return s;
}

void WriteApplying(const HostFolders& f) {
  fs::create_directories(f.config_dir + "/updates");
  std::ofstream(f.config_dir + "/updates/state.json") << fmt::format(
      R"({{"schema":1,"phase":"applying","from":"2.2.0","to":"9.9.9","txid":"0123456789abcdef0123456789abcdef",)"
      R"("time":"{}"}})",
      base::FormatRFC3339Nano(std::chrono::system_clock::now()));
}

std::string Exec(const std::string& entry) {
  std::ifstream in(entry);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  return "";
}

int64_t Loader(const HostFolders& f) {
  json::Value store = JSON(Slurp(f.config_dir + "/apps/installed-v2.json"));
  return store["apps"][0]["loader"].IntOr(0);
}

// Runs a core under the desktop app until its pages are served, then while_up,
// then stops it.
void RunCore(HostFolders& f, const std::function<void()>& while_up) {
  f.WriteConfig(fmt::format("{{\"startOnLogin\":false,\"port\":{}}}", FreePort()));
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  ASSERT_EQ(Request(app.port, "127.0.0.1:" + std::to_string(app.port), "/").status, 200);
  while_up();
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0) << app.Stderr();
}

// Sets or clears the immutable flag of path (which even root cannot replace);
// false when this file system keeps no such flag.
bool SetImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

struct timespec ChangedAt(const std::string& path) {
  struct stat st {};
  (void)::stat(path.c_str(), &st);
  return st.st_mtim;
}

TEST(AppUpkeep, AnEntryWhoseRecordCannotBeWrittenStaysAsItWas) {
  HostFolders f;
  Seeded s = SeedOldApp(f);
  const std::string store = f.config_dir + "/apps/installed-v2.json";
  if (!SetImmutable(store, true)) GTEST_SKIP() << "this file system keeps no immutable flag";
  struct Clear {
    std::string path;
    ~Clear() { SetImmutable(path, false); }
  } clear{store};
  const std::string entries = fs::path(s.entry).parent_path();
  const struct timespec before = ChangedAt(entries);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  RunCore(f, [&] {
    // The rebuilt entry was staged beside the old one (the folder changed)
    // and taken back when the record could not be written.
    EXPECT_TRUE(Eventually([&] {
      const struct timespec now = ChangedAt(entries);
      return now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec;
    }));
  });
  EXPECT_EQ(Slurp(s.entry), s.old_text);
  EXPECT_EQ(Loader(f), 0);
  EXPECT_FALSE(fs::exists(entries + "/.fernwick-pageapp-" + std::string(kID) + ".desktop.reseal"));
  EXPECT_FALSE(fs::exists(f.home + "/.local/share/Trash/files"));
}

TEST(AppUpkeep, AnEntryWithoutLoaderIsRebuiltAtStartOnceNoUpdateIsApplying) {
  HostFolders f;
  Seeded s = SeedOldApp(f);
  // A fresh "applying": the running build may be replaced, so its entries
  // are left as they are for the whole run.
  WriteApplying(f);
  RunCore(f, [&] {
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_EQ(Slurp(s.entry), s.old_text);
    }
  });
  EXPECT_EQ(Slurp(s.entry), s.old_text);
  EXPECT_EQ(Loader(f), 0);

  fs::remove(f.config_dir + "/updates/state.json");
  const std::string program = fs::canonical(f.Program());
  RunCore(f, [&] {
    EXPECT_TRUE(Eventually([&] { return Exec(s.entry) == program + " --app " + kID; })) << Slurp(s.entry);
  });
  EXPECT_NE(Slurp(s.entry).find("Icon=accessories-text-editor\n"), std::string::npos) << Slurp(s.entry);
  EXPECT_NE(Slurp(s.entry).find(std::string("X-Fernwick-InstallID=") + kID + "\n"), std::string::npos);
  EXPECT_EQ(Loader(f), 1);
  EXPECT_FALSE(fs::exists(f.home + "/.local/share/applications/.fernwick-pageapp-" + std::string(kID) +
                          ".desktop.reseal"));
}

}  // namespace
}  // namespace fernwick::testing
