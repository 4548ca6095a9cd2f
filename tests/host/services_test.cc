// The host's services as a person meets them, against the real program: the
// command line's reserved words, the addresses of opened documents, the
// request log, two launches at once, many trusted folders, the data folder
// and the hostname notice.
#include <sys/inotify.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kOpenLine = "Opening in default browser: ";

std::string ServicesConfigWithPort(int port) {
  return "{\n  \"startOnLogin\": false,\n  \"port\": " + std::to_string(port) + "\n}";
}

std::string Slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Services, SubCommandWordsRunBeforeTheHost) {
  HostFolders f;
  auto r = RunFernwick(f, {"wire", "where", "x"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("fernwick wire: Fernwick is not running")) << r.err;
  EXPECT_EQ(r.out, "");
  // Nothing was started: no settings folder, no lock.
  EXPECT_FALSE(fs::exists(f.config_dir));
}

// A document whose name holds "#", "%" and spaces is opened at an address
// that names it, and the request log cannot be forged through a path.
TEST(Services, OpenedAddressIsEscapedAndLoggedPathsAreToo) {
  HostFolders f;
  int port = FreePort();
  f.WriteConfig(ServicesConfigWithPort(port));
  std::string opened = RecordOpens(f);
  fs::create_directories(f.home + "/notes");
  std::string doc = f.home + "/notes/my #1 50%.html";
  std::ofstream(doc) << "<!DOCTYPE html><html><body><p>hello</p></body></html>";
  auto host = HostProcess::Start(f, {"--no-tray", doc});
  auto line = host->WaitForLine(std::string(kOpenLine));
  ASSERT_TRUE(line);
  std::string url = line->substr(line->find(kOpenLine) + kOpenLine.size());
  EXPECT_TRUE(url.ends_with("/notes/my%20%231%2050%25.html")) << url;
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  EXPECT_EQ(FileLines(opened), std::vector<std::string>{url});
  std::string rest = url.substr(std::string("http://").size());
  std::string site = rest.substr(0, rest.find('/'));
  RawAnswer page = Request(port, site, rest.substr(rest.find('/')), "GET", "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("hello"), std::string::npos);

  // An encoded line feed in a path does not start a log line of its own.
  Request(port, site, "/notes/x%0a2026-01-01T00:00:00.000Z%20forged%1b[2J");
  ASSERT_TRUE(host->WaitForLine("forged"));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  std::string log = f.ReadLog();
  EXPECT_EQ(log.find("\n2026-01-01T00:00:00.000Z forged"), std::string::npos) << log;
  EXPECT_NE(log.find("/notes/x\\x0a2026-01-01T00:00:00.000Z forged\\x1b[2J"), std::string::npos) << log;
}

// Two launches at the same moment: the one that did not win hands its file
// to the one that did, even when the winner does not listen yet.
TEST(Services, TwoLaunchesRacingKeepBothFiles) {
  for (int round = 0; round < 8; round++) {
    SCOPED_TRACE(round);
    HostFolders f;
    f.WriteConfig(ServicesConfigWithPort(FreePort()));
    RecordOpens(f);
    fs::create_directories(f.home + "/notes");
    for (const char* name : {"a.html", "b.html"}) std::ofstream(f.home + "/notes/" + name) << "<p>x</p>";
    auto a = HostProcess::Start(f, {"--no-tray", f.home + "/notes/a.html"});
    auto b = HostProcess::Start(f, {"--no-tray", f.home + "/notes/b.html"});
    auto role_a = a->WaitForLine("nstance");
    ASSERT_TRUE(role_a);
    bool a_won = role_a->find("Primary instance") != std::string::npos;
    HostProcess& winner = a_won ? *a : *b;
    HostProcess& loser = a_won ? *b : *a;
    EXPECT_EQ(loser.Wait(), 0);
    EXPECT_TRUE(winner.WaitForLine("Serving a.html at "));
    EXPECT_TRUE(winner.WaitForLine("Serving b.html at "));
    EXPECT_EQ(winner.Stop(SIGTERM), 0);
  }
}

// Start-up with 500 trusted folders writes the settings once, and the
// first request is answered once the sites are up.
TEST(Services, ManyTrustedFoldersAreSavedOnceAtStart) {
  HostFolders f;
  f.KeepTrustedFoldersUnserved();
  int port = FreePort();
  std::string cfg = "{\n  \"startOnLogin\": false,\n  \"port\": " + std::to_string(port) + ",\n  \"workspaceFolders\": [";
  for (int i = 0; i < 500; i++) {
    std::string dir = f.home + "/site" + std::to_string(i);
    fs::create_directories(dir);
    char id[17];
    snprintf(id, sizeof id, "%016x", i + 1);
    cfg += std::string(i ? "," : "") + "\n    {\"id\": \"" + id + "\", \"path\": \"" + dir + "\"}";
  }
  cfg += "\n  ]\n}";
  f.WriteConfig(cfg);
  int ino = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(ino, 0);
  ASSERT_GE(inotify_add_watch(ino, f.config_dir.c_str(), IN_MOVED_TO), 0);

  auto host = HostProcess::Start(f, {"--no-tray"});
  // Sent as soon as the port is bound; answered once start-up let requests through.
  ASSERT_TRUE(host->WaitForLine("Listening on port "));
  RawAnswer first = Request(port, "127.0.0.1:" + std::to_string(port), "/");
  EXPECT_NE(first.status, 0);
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  EXPECT_TRUE(host->WaitForLine("Trusted folder " + f.home + "/site499 at http://"));
  EXPECT_EQ(host->Stop(SIGTERM), 0);

  int saves = 0;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = read(ino, buf, sizeof buf)) > 0;) {
    for (ssize_t off = 0; off < n;) {
      auto* ev = reinterpret_cast<inotify_event*>(buf + off);
      if (ev->len && std::string(ev->name) == "config.json") saves++;
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  close(ino);
  EXPECT_EQ(saves, 1);
}

// The uploads library and the default workspace live in the data folder
// ($XDG_DATA_HOME/fernwick); what an older version left in ~/fernwick is
// moved there, and nothing in the library is opened or granted.
TEST(Services, OneDataFolderForUploadsAndWorkspace) {
  HostFolders f;
  f.WriteConfig(ServicesConfigWithPort(FreePort()));
  std::string data = f.home + "/.local/share/fernwick";
  fs::create_directories(f.home + "/fernwick/uploads");
  std::ofstream(f.home + "/fernwick/uploads/kept.png") << "png";
  fs::create_directories(f.home + "/fernwick/workspace");
  std::ofstream(f.home + "/fernwick/workspace/page.html") << "<p>mine</p>";
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  EXPECT_EQ(Slurp(data + "/uploads/kept.png"), "png");
  EXPECT_EQ(Slurp(data + "/workspace/page.html"), "<p>mine</p>");
  EXPECT_FALSE(fs::exists(f.home + "/fernwick"));

  // A document inside the library is refused, not served.
  std::string opened = RecordOpens(f);
  std::string inside = data + "/uploads/page.html";
  std::ofstream(inside) << "<p>uploaded</p>";
  auto again = HostProcess::Start(f, {"--no-tray", inside});
  ASSERT_TRUE(again->WaitForLine("Running without tray"));
  EXPECT_TRUE(again->WaitForLine("Error registering file: "));
  EXPECT_EQ(again->Stop(SIGTERM), 0);
  EXPECT_TRUE(FileLines(opened).empty());
}

// A retired port moves to a candidate and the notice names an address that
// is a site's own (the bare name is the dashboard's).
TEST(Services, HostnameNoticeShowsTheFirstNumberedSiteAddress) {
  HostFolders f;
  f.WriteConfig("{\n  \"startOnLogin\": false,\n  \"port\": 24590\n}");
  std::string notices = RecordNotices(f);
  auto host = HostProcess::Start(f, {"--no-tray"});
  auto listening = host->WaitForLine("Listening on port ");
  ASSERT_TRUE(listening);
  std::string port = listening->substr(listening->find("Listening on port ") + 18);
  port = port.substr(0, port.find(' '));
  // The notice runs on a task of its own: its arguments are written once it ran.
  std::string text;
  for (int i = 0; i < 500 && text.find("carried over.") == std::string::npos; i++) {
    std::this_thread::sleep_for(20ms);
    text = Slurp(notices);
  }
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  EXPECT_NE(text.find("such as http://fernwick1.localhost:" + port + "/.\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace fernwick::testing
