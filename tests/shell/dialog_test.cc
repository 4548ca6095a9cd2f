// A core on its own (no desktop app) asks a page's folder-read question
// with zenity: on a private Xvfb display, the dialog shows the read dialog's
// text and buttons, and closing it refuses the read.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/trust/code_identity/codeset.h"
#include "core/pages/read_access/broker.h"
#include "core/trust/tiers/store.h"
#include "core/trust/tiers/verdict.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/base/xvfb_testing.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a tool on the display; its standard output.
std::string OnDisplay(const std::string& display, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"env", "DISPLAY=" + display});
  auto r = base::Run(argv, "", 10s);
  return r ? base::TrimSpace(r->out) : "";
}

std::vector<std::string> Cmdline(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/cmdline");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return base::Split(base::TrimRight(all, std::string_view("\0", 1)), std::string_view("\0", 1));
}

TEST(StandaloneDialogs, AFolderReadQuestionIsAZenityDialog) {
  for (const char* tool : {"Xvfb", "zenity", "xdotool"}) {
    if (!base::LookPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  base::XvfbDisplay display("800x600x24");
  ASSERT_FALSE(display.name().empty()) << display.why();

  HostFolders f;
  const std::string opened = RecordOpens(f);
  f.extra_env["DISPLAY"] = display.name();
  const std::string plan = f.home + "/notes/plan.html";
  fs::create_directories(f.home + "/notes");
  fs::create_directories(f.home + "/data");
  std::ofstream(plan) << "<html><body>x</body></html>";
  std::ofstream(f.home + "/data/pic.png") << "png";
  {
    auto store = tier::Store::Open(f.config_dir + "/trust");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Allow(plan, tier::BoundCode(*codeset::Of("<html><body>x</body></html>"))));
  }
  f.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{}}})", FreePort()));
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Runtime ready"));
  RunOutput second = RunFernwick(f, {plan});
  ASSERT_EQ(second.code, 0) << second.err;
  std::string url;
  for (int i = 0; i < 200 && url.empty(); ++i) {
    auto lines = FileLines(opened);
    if (!lines.empty()) url = lines.front();
    if (url.empty()) usleep(50000);
  }
  ASSERT_TRUE(url.starts_with("http://")) << url;
  const std::string site = url.substr(7, url.find('/', 7) - 7);
  const int port = std::stoi(site.substr(site.rfind(':') + 1));

  std::atomic<int> status{0};
  std::thread reader([&] {
    status = Request(port, site, "/data/pic.png", "GET", "Sec-Fetch-Dest: image\r\n").status;
  });
  struct Join {
    std::thread& t;
    ~Join() { t.join(); }
  } join{reader};

  std::string window;
  for (int i = 0; i < 200 && window.empty(); ++i) {
    window = OnDisplay(display.name(), {"xdotool", "search", "--name", "^Fernwick$"});
    if (window.find('\n') != std::string::npos) window = window.substr(0, window.find('\n'));
    if (window.empty()) usleep(100000);
  }
  ASSERT_FALSE(window.empty()) << "no dialog came\n" << f.ReadLog();
  const std::string pid = OnDisplay(display.name(), {"xdotool", "getwindowpid", window});
  const std::vector<std::string> args = Cmdline(pid);
  server::Ask q;
  q.document = "notes";  // the asking page's site
  q.path = f.home + "/data";
  q.answers = {"deny", "allow-once", "trust-folder"};
  const server::read_access::ReadDialog text = server::read_access::ReadDialogText(q);
  auto has = [&](const std::string& arg) { return std::find(args.begin(), args.end(), arg) != args.end(); };
  EXPECT_TRUE(has("--title=" + text.title)) << base::Join(args, " | ");
  EXPECT_TRUE(has("--text=" + text.message)) << base::Join(args, " | ");
  EXPECT_TRUE(has("--ok-label=Allow once"));
  EXPECT_TRUE(has("--extra-button=Trust this folder"));
  EXPECT_TRUE(has("--cancel-label=Deny"));
  EXPECT_EQ(status, 0);  // the read waits for the answer

  // Closing the dialog denies the read (the key is sent again until the
  // dialog, which may not take keys yet, has gone).
  for (int i = 0; i < 40 && status == 0; ++i) {
    OnDisplay(display.name(), {"xdotool", "windowfocus", window});
    OnDisplay(display.name(), {"xdotool", "key", "Escape"});
    for (int j = 0; j < 10 && status == 0; ++j) usleep(50000);
  }
  EXPECT_NE(status, 0) << "zenity alive: " << fs::exists("/proc/" + pid) << " windows: "
                       << OnDisplay(display.name(), {"xdotool", "search", "--name", "^Fernwick$"}) << "\n"
                       << base::Join(host->Lines(), "\n");
  EXPECT_NE(status, 200);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
