// A start with hundreds of trusted folders, empty and with pages: the
// listener answers while the folders mount, every folder's site answers
// under a name of its own, and SIGTERM sent while the start is in progress
// ends the process with 0 at once, leaving no temporary file and no folder
// lock held (a second start mounts every folder, those the stopped start
// had already recorded as served from the settings).
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFolders = 500;
// What the host logs when its shutdown outlived its own bound and it ended
// the process anyway (with the same exit code).
constexpr char kForcedEnd[] = "; ending the process now";

std::string FolderName(int i) { return fmt::format("f{:03}", i); }

// Files whose names say they are temporaries, anywhere under root.
std::vector<std::string> Temporaries(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".tmp") || name.find(".tmp.") != std::string::npos || name.find(".tmp-") != std::string::npos) {
      out.push_back(e.path().string());
    }
  }
  return out;
}

// An answer from the folder itself: one sent while it mounts (503, with
// Retry-After: 1) is asked again after that second.
RawAnswer FromTheFolder(int port, const std::string& name, const std::string& target) {
  const std::string host = fmt::format("{}.fernwick.localhost:{}", name, port);
  for (int tries = 0;; tries++) {
    RawAnswer a = Request(port, host, target);
    if (a.status != 503 || tries == 20) return a;
    EXPECT_EQ(a.header["retry-after"], "1") << name;
    std::this_thread::sleep_for(1s);
  }
}

class ManyTrustedFolders : public ::testing::TestWithParam<int> {};

TEST_P(ManyTrustedFolders, AStopDuringTheStartLeavesNothingBehindAndTheNextStartServesThemAll) {
  const int pages = GetParam();
  HostFolders f;
  const int port = FreePort();
  std::string list;
  for (int i = 0; i < kFolders; i++) {
    const std::string dir = f.home + "/" + FolderName(i);
    fs::create_directories(dir);
    for (int p = 0; p < pages; p++) {
      std::ofstream(fmt::format("{}/p{}.html", dir, p)) << fmt::format("<!DOCTYPE html><html><body><p>page {}</p></body></html>", p);
    }
    list += fmt::format("{}{{\"id\": \"{:016x}\", \"path\": \"{}\"}}", i ? ",\n    " : "", i + 1, dir);
  }
  f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {},\n  \"workspaceFolders\": [\n    {}\n  ]\n}}",
                            port, list));

  {
    auto host = HostProcess::Start(f, {"--no-tray"});
    // The host takes the signal once it says it starts up (before, it has
    // not yet blocked it for its main loop, and the signal's default action
    // ends it: seen beside a loaded machine).
    ASSERT_TRUE(host->WaitForLine("Starting up..."));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(host->Stop(SIGTERM), 0);
    for (const std::string& line : host->Lines()) {
      EXPECT_EQ(line.find(kForcedEnd), std::string::npos) << "ended within the host's own bound: " << line;
    }
  }
  EXPECT_EQ(Temporaries(f.root), std::vector<std::string>{});

  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Listening on port "));
  // Asked while the folders mount: each answers from its own front.
  for (int i = 0; i < kFolders; i++) {
    RawAnswer a = FromTheFolder(port, FolderName(i), pages ? "/p1.html" : "/");
    ASSERT_EQ(a.status, 200) << FolderName(i) << " " << a.body;
    if (pages) { EXPECT_NE(a.body.find("<p>page 1</p>"), std::string::npos) << FolderName(i); }
  }
  ASSERT_TRUE(host->WaitForLine(fmt::format("Served folders mounted at start: {}", kFolders)));
  EXPECT_EQ(host->Stop(SIGTERM), 0);

  // Each folder was mounted once, under its own name: served now, or (when
  // the stopped start had already recorded it as served) from the settings.
  std::map<std::string, int> mounted;
  std::string log;
  for (const std::string& line : host->Lines()) {
    log += line + "\n";
    for (const std::string& mark : {"Serving trusted folder " + f.home + "/", "Serving folder " + f.home + "/"}) {
      const auto at = line.find(mark);
      if (at == std::string::npos) continue;
      const std::string name = line.substr(at + mark.size(), 4);
      if (line.find(" at http://" + name + ".") != std::string::npos) mounted[name]++;
      break;
    }
  }
  std::map<std::string, int> once;
  for (int i = 0; i < kFolders; i++) once[FolderName(i)] = 1;
  EXPECT_EQ(mounted, once) << log;
  EXPECT_EQ(Temporaries(f.root), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EmptyAndWithPages, ManyTrustedFolders, ::testing::Values(0, 20),
                         [](const auto& info) { return info.param ? "TwentyPagesEach" : "Empty"; });

}  // namespace
}  // namespace fernwick::testing
