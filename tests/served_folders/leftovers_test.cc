// What a served folder holds of the program's own files across crashes:
// saves of a page killed with SIGKILL round after round, the program
// started again each time. The temporaries and spare page files a killed
// process left (named for it) are gone before the folder answers, and a
// clean stop leaves none at all.
#include <signal.h>

#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/host/text_files.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

// The atomic-write temporaries under dir ("." + name + "." + pid + "." +
// counter + ".tmp"), each with its process id, and every other ".tmp".
struct Leftovers {
  std::vector<std::pair<std::string, long>> named;
  std::vector<std::string> other;
};
Leftovers LeftoversIn(const std::string& dir) {
  static const RE2 temp(R"re(^\..+\.(\d{1,9})\.\d{1,9}\.tmp$)re");
  Leftovers out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    long pid = 0;
    if (RE2::FullMatch(name, temp, &pid))
      out.named.emplace_back(it->path().string(), pid);
    else if (name.ends_with(".tmp"))
      out.other.push_back(it->path().string());
  }
  return out;
}

class ServedLeftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
    f.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {0},
  "workspaceFolders": [{{"id": "a1a1a1a1a1a1a1a1", "path": "{1}/notes"}}],
  "servedFolders": [{{"id": "a1a1a1a1a1a1a1a1", "name": "notes", "path": "{1}/notes", "serving": true}}]
}})",
                              port, f.home));
    WriteText(Notes() + "/a.html", Page(0));
  }
  std::string Notes() const { return f.home + "/notes"; }
  std::string Host() const { return fmt::format("notes.fernwick.localhost:{}", port); }
  // A page large enough that a save takes a while: a kill lands inside one.
  static std::string Page(int n) {
    return fmt::format("<!doctype html>\n<html><body><p>draft {}</p><pre>{}</pre></body></html>\n", n,
                       std::string(256 << 10, static_cast<char>('a' + n % 26)));
  }
  std::unique_ptr<HostProcess> Start() {
    auto host = HostProcess::Start(f, {"--no-tray"});
    EXPECT_TRUE(host->WaitForLine(fmt::format("Serving folder {}", Notes())));
    return host;
  }
  std::string Token() {
    RawAnswer page = Request(port, Host(), "/a.html", "GET", "Sec-Fetch-Dest: document\r\n");
    EXPECT_EQ(page.status, 200);
    std::string token;
    RE2::PartialMatch(page.body, R"re(savetoken="([0-9a-f]+)")re", &token);
    return token;
  }
  int Save(const std::string& token, const std::string& body) {
    const std::string head = fmt::format(
        "POST /_/save/{} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nOrigin: http://{}\r\n"
        "Sec-Fetch-Site: same-origin\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n\r\n",
        token, Host(), Host(), body.size());
    return ParseAnswer(RawExchange(port, head + body, 5000)).status;
  }

  HostFolders f;
  int port = 0;
};

// Saves one after another at a person's pace (a page's spare file is kept
// once its last version is), then one more under way when the kill lands.
TEST_F(ServedLeftovers, AKilledProcessLeavesNothingOnceTheFolderServesAgain) {
  int n = 0;
  size_t left_by_kills = 0;  // what the next start had to sweep
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    left_by_kills += LeftoversIn(Notes()).named.size();
    auto host = Start();
    // (Before any request: the mount has swept already.)
    for (const auto& [path, pid] : LeftoversIn(Notes()).named)
      EXPECT_EQ(pid, host->pid()) << path << " of a process that is gone";
    const std::string token = Token();
    ASSERT_FALSE(token.empty());
    for (int i = 0; i < 1 + round % 3; ++i) {
      EXPECT_EQ(Save(token, Page(++n)), 200);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    std::thread last([&, body = Page(++n)] { (void)Save(token, body); });
    std::this_thread::sleep_for(std::chrono::milliseconds(round));
    EXPECT_EQ(host->Stop(SIGKILL), -1);
    last.join();
  }
  EXPECT_GT(left_by_kills, 0u) << "the kills left nothing to sweep";
  // A clean stop after saves leaves no temporary of any kind.
  auto host = Start();
  for (const auto& [path, pid] : LeftoversIn(Notes()).named) EXPECT_EQ(pid, host->pid()) << path;
  const std::string token = Token();
  // (A spare is kept once a save finds its page's last version kept: on a
  // loaded machine that may take a few saves at this pace.)
  for (int i = 0; i < 10 && (i < 2 || LeftoversIn(Notes()).named.empty()); ++i) {
    EXPECT_EQ(Save(token, Page(++n)), 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  EXPECT_FALSE(LeftoversIn(Notes()).named.empty()) << "the saves keep a spare page file while serving";
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  const Leftovers left = LeftoversIn(Notes());
  for (const auto& [path, pid] : left.named) ADD_FAILURE() << path << " left by a clean stop";
  EXPECT_EQ(left.other, std::vector<std::string>{});
  EXPECT_EQ(ReadText(Notes() + "/a.html"), Page(n));
}

}  // namespace
}  // namespace fernwick::testing
