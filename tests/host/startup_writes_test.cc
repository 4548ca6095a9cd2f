// A start of the host where nothing changed since the last one writes no
// file: not the settings, not the login item, not the kept save permission.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/host/host_process.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;

struct FileState {
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  // Unset for a file with other links: the installed program is a hard link
  // to the build's, whose change time moves whenever another test links or
  // unlinks its own copy.
  int64_t ctime_ns = 0;
  mode_t mode = 0;
  bool operator==(const FileState&) const = default;
};

// Every file under root, by path: a write (in place or through a file moved
// over it) changes its inode, size or times.
std::map<std::string, FileState> Files(const std::string& root) {
  std::map<std::string, FileState> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const int64_t ctime = st.st_nlink == 1 ? int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec : 0;
    out[e.path().string()] = FileState{st.st_ino, st.st_size,
                                       int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, ctime,
                                       st.st_mode};
  }
  return out;
}

TEST(Startup, ASecondStartWithNothingChangedWritesNoFile) {
  HostFolders f;
  f.InstallProgram();
  f.KeepTrustedFoldersUnserved();
  const std::string site = f.home + "/site";
  fs::create_directories(site);
  std::ofstream(site + "/page.html") << "<!DOCTYPE html><html><body><p>hello</p></body></html>";
  f.WriteConfig(fmt::format(
      "{{\n  \"startOnLogin\": true,\n  \"port\": {},\n  \"workspaceFolders\": [\n"
      "    {{\"id\": \"0000000000000001\", \"path\": \"{}\"}}\n  ]\n}}",
      FreePort(), site));
  // The first start may bring the settings up to date; it writes the login
  // item and the kept save permission.
  auto run = [&] {
    auto host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("Running without tray, waiting for signal..."));
    EXPECT_EQ(host->Stop(SIGTERM), 0);
  };
  run();
  ASSERT_TRUE(fs::exists(f.home + "/.config/autostart/fernwick.desktop"));
  ASSERT_TRUE(fs::exists(f.config_dir + "/save-tokens.json"));
  auto before = Files(f.root);
  run();
  auto after = Files(f.root);
  // The log grows by design.
  const std::string log = f.config_dir + "/fernwick.log";
  EXPECT_TRUE(after.contains(log));
  before.erase(log);
  after.erase(log);
  for (const auto& [path, state] : after) {
    auto was = before.find(path);
    if (was == before.end()) {
      ADD_FAILURE() << "made by the second start: " << path;
    } else {
      EXPECT_TRUE(was->second == state) << "written by the second start: " << path;
    }
  }
  for (const auto& [path, state] : before) {
    EXPECT_TRUE(after.contains(path)) << "removed by the second start: " << path;
  }
  if (HasFailure()) ADD_FAILURE() << "the log of both starts:\n" << f.ReadLog();
}

}  // namespace
}  // namespace fernwick::testing
