// The staged swap in a real install folder: a running 2.3.0 asked to update
// hands over to its supervisor, which keeps 2.4.0 once it serves or puts
// 2.3.0 back; open tabs go on saving across either restart; kills at any
// moment leave a whole program installed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

#include "lib/base/crypto.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "tests/host/raw_http.h"
#include "tests/update/update_fixture.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kOpenLine = "Opening in default browser: ";

std::string Attr(const std::string& page, const std::string& attr) {
  std::string value;
  re2::RE2::PartialMatch(page, re2::RE2("(?s)<html[^>]*\\s" + attr + "=\"([^\"]*)\""), &value);
  return value;
}

class InstalledSwap : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    Install(FW_V230);
    port = FreePort();
    f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port));
    opened = RecordOpens(f);
    fs::create_directories(f.home + "/notes");
    doc = f.home + "/notes/page.html";
    WriteAll(doc, "<!doctype html><html><body><p>one</p></body></html>");
  }
  // Stages program as the waiting 2.4.0, as a check leaves it (after the
  // core started: one waiting at start installs there and then).
  void StageWaiting(const std::string& program) {
    fs::copy_file(program, lib_dir + "/.fernwick.copy", fs::copy_options::overwrite_existing);
    fs::permissions(lib_dir + "/.fernwick.copy", static_cast<fs::perms>(0755));
    fs::rename(lib_dir + "/.fernwick.copy", lib_dir + "/.fernwick.new");
    fs::create_directories(updates);
    WriteAll(updates + "/waiting.json",
             fmt::format(R"({{"schema":1,"version":"2.4.0","sha256":"{}"}})",
                         base::Sha256Hex(ReadAll(lib_dir + "/.fernwick.new"))));
  }
  // Starts the installed core on the page, reads its token. A core that
  // finds an update waiting installs it at once and ends: the new version
  // then opens the page.
  void StartCore() {
    size_t opened_before = ReadAll(opened).size();
    core = HostProcess::Start(f, {doc});
    std::string url;
    auto until = std::chrono::steady_clock::now() + 40s;
    while (url.empty() && std::chrono::steady_clock::now() < until) {
      for (const std::string& l : core->Lines()) {
        if (l.find(kOpenLine) != std::string::npos) url = l.substr(l.find(kOpenLine) + kOpenLine.size());
      }
      std::string more = ReadAll(opened);
      if (url.empty() && more.size() > opened_before && more.back() == '\n' &&
          f.ReadLog().find("downloaded before the last quit") != std::string::npos) {
        more.pop_back();
        url = more.substr(more.rfind('\n') == std::string::npos ? 0 : more.rfind('\n') + 1);
      }
      if (url.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(url.empty()) << f.ReadLog();
    std::string rest = url.substr(7);
    site_host = rest.substr(0, rest.find('/'));
    RawAnswer page = Request(port, site_host, rest.substr(rest.find('/')), "GET", "Sec-Fetch-Dest: document\r\n");
    ASSERT_EQ(page.status, 200) << page.body;
    token = Attr(page.body, "savetoken");
    etag = Attr(page.body, "documentetag");
    ASSERT_FALSE(token.empty());
  }
  RawAnswer Save(const std::string& text) {
    std::string body = "<!doctype html><html><body><p>" + text + "</p></body></html>";
    std::string req = "POST /_/save/" + token + " HTTP/1.1\r\nHost: " + site_host +
                      "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: text/html\r\nIf-Match: " + etag +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    RawAnswer a = ParseAnswer(RawExchange(port, req));
    if (auto v = json::Read(a.body); a.status == 200 && v && v->IsObject() && v->Find("etag")) {
      etag = (*v)["etag"].string();
    }
    return a;
  }
  // Polls until state.json holds a phase other than "applying".
  json::Value Verdict(std::chrono::seconds limit = 60s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto v = json::Read(ReadAll(updates + "/state.json"));
      if (v && v->IsObject() && v->Find("phase") && (*v)["phase"].string() != "applying") return std::move(*v);
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "no verdict: " << ReadAll(updates + "/state.json") << ReadAll(updates + "/supervisor.log");
    return json::Value();
  }
  // Polls the core's log for text.
  bool LogSays(const std::string& text, std::chrono::seconds limit = 40s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (f.ReadLog().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::string UpdateNow() {
    RunOutput r = RunFernwick(f, {"update-now", "--version", "2.4.0"});
    return r.out;
  }

  std::unique_ptr<HostProcess> core;
  int port = 0;
  std::string doc, site_host, token, etag, opened;
};

TEST_F(InstalledSwap, NewVersionThatServesIsKeptAndTabsGoOnSaving) {
  StartCore();
  StageWaiting(FW_V240);
  ASSERT_EQ(Save("before").status, 200);
  EXPECT_EQ(UpdateNow(), "accepted\n");
  EXPECT_EQ(core->Wait(30s), 0);
  json::Value v = Verdict();
  EXPECT_EQ(v["phase"].string(), "done") << ReadAll(updates + "/supervisor.log");
  std::string txid = v["txid"].string();
  EXPECT_EQ(ReadAll(install), ReadAll(FW_V240));
  EXPECT_EQ(ReadAll(lib_dir + "/.fernwick.prev"), ReadAll(FW_V230));
  EXPECT_FALSE(fs::exists(updates + "/waiting.json"));
  std::string log = ReadAll(updates + "/supervisor.log");
  EXPECT_NE(log.find(fmt::format("finishing update {}: 2.3.0 -> 2.4.0 at {}", txid, install)), std::string::npos)
      << log;
  EXPECT_NE(log.find(fmt::format("update {} finished: 2.4.0 is serving", txid)), std::string::npos) << log;
  ASSERT_TRUE(LogSays("restored 1 registration(s)")) << f.ReadLog();
  // The tab's next save, with the token it had before the restart.
  RawAnswer saved = Save("after");
  EXPECT_EQ(saved.status, 200) << saved.body << f.ReadLog();
  EXPECT_NE(ReadAll(doc).find("after"), std::string::npos);
}

// The running core checks the feed when asked, downloads what it offers and
// restarts into it when asked again: the tab goes on saving in 2.4.0.
TEST_F(InstalledSwap, CoreChecksTheFeedWhenAskedAndRestartsIntoWhatItFound) {
  auto [size, sha] = Publish(FW_V240, "fernwick.gz");
  WriteAll(feed_dir + "/f.json", SignedFeed(ReleaseRecord("2.4.0", server->URL("fernwick.gz"), sha, size),
                                            {{"fernwick-2026-10", std::string(FW_KEYS) + "/feed.pem"}}));
  f.extra_env["FERNWICK_UPDATE_FEED"] = server->URL("f.json");
  StartCore();
  ASSERT_TRUE(LogSays("Self-update is on, checking " + server->URL("f.json"))) << f.ReadLog();
  EXPECT_EQ(UpdateNow(), "checking\n");
  std::string answer;
  auto until = std::chrono::steady_clock::now() + 60s;
  while ((answer = UpdateNow()) == "checking\n" && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_EQ(answer, "accepted\n") << f.ReadLog();
  EXPECT_EQ(core->Wait(30s), 0);
  ASSERT_TRUE(LogSays("Restarting to finish the update to v2.4.0")) << f.ReadLog();
  EXPECT_EQ(Verdict()["phase"].string(), "done") << ReadAll(updates + "/supervisor.log");
  EXPECT_EQ(ReadAll(install), ReadAll(FW_V240));
  ASSERT_TRUE(LogSays("restored 1 registration(s)")) << f.ReadLog();
  EXPECT_EQ(Save("after the update").status, 200) << f.ReadLog();
}

// An update downloaded before the last quit installs as the core starts:
// it ends at once, and 2.4.0 opens the file it was asked to open.
TEST_F(InstalledSwap, UpdateWaitingAtStartInstallsAndOpensTheFile) {
  StageWaiting(FW_V240);
  core = HostProcess::Start(f, {doc});
  EXPECT_EQ(core->Wait(30s), 0);
  EXPECT_NE(f.ReadLog().find("Installing update 2.4.0, downloaded before the last quit"), std::string::npos)
      << f.ReadLog();
  EXPECT_EQ(Verdict()["phase"].string(), "done") << ReadAll(updates + "/supervisor.log");
  ASSERT_TRUE(LogSays("Opening file from before the update: " + doc)) << f.ReadLog();
  EXPECT_EQ(ReadAll(install), ReadAll(FW_V240));
  EXPECT_FALSE(fs::exists(f.config_dir + "/open-after-update.json"));
  EXPECT_NE(ReadAll(opened).find("http://"), std::string::npos);
  EndStrays();
}

// An install folder the core cannot write (here a read-only bind mount of
// its own in a mount namespace): self-update is off and says why.
TEST_F(InstalledSwap, ReadOnlyInstallFolderKeepsSelfUpdateOff) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root here";
  std::string wrapper = f.root + "/read-only-start";
  WriteAll(wrapper, fmt::format("#!/bin/sh\nexec unshare -m sh -c 'mount --bind {0} {0} && mount -o remount,bind,ro "
                                "{0} && exec {1} \"$@\"' sh \"$@\"\n",
                                lib_dir, install));
  fs::permissions(wrapper, static_cast<fs::perms>(0755));
  f.program = wrapper;
  StartCore();
  ASSERT_TRUE(LogSays("Self-update is off: the install folder is not writable: ")) << f.ReadLog();
  EXPECT_EQ(UpdateNow().rfind("refused self-update is off: the install folder is not writable: ", 0), 0u);
  EXPECT_EQ(core->Stop(SIGTERM), 0);
}

// Sync still sending when the person restarts into an update: they are
// asked (a stand-in zenity); Cancel is not reported and the running version
// goes on saving; "Restart anyway" hands over to 2.4.0.
TEST_F(InstalledSwap, SyncStillSendingAsksBeforeTheRestart) {
  if (!fs::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
  std::string served = f.home + "/served";
  fs::create_directories(served);
  f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
  f.extra_env["FERNWICK_SERVICE_CMD"] = "/usr/bin/node " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
  f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {},
  "workspaceFolders": [{{"id": "a1a1a1a1a1a1a1a1", "path": "{}"}}],
  "servedFolders": [{{"id": "a1a1a1a1a1a1a1a1", "name": "served", "path": "{}", "serving": true}}]}})",
                            port, served, served));
  fs::create_directories(f.config_dir + "/service");
  WriteAll(f.config_dir + "/service/script.json",
           R"({"routes": {"/sync/v1/idle": [{"status": 200, "body": {"idle": false}}]}})");
  std::string asked = f.root + "/asked.log";
  WriteAll(f.root + "/bin/zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + asked +
                                       "'\nexit 1\n");
  fs::permissions(f.root + "/bin/zenity", static_cast<fs::perms>(0755));
  f.extra_env["DISPLAY"] = ":stand-in";
  StartCore();
  ASSERT_TRUE(LogSays("service fake: attached")) << f.ReadLog();
  StageWaiting(FW_V240);
  EXPECT_EQ(UpdateNow(), "accepted\n");
  std::string said;
  for (int i = 0; i < 400 && said.find("still working") == std::string::npos; i++) {
    std::this_thread::sleep_for(50ms);
    said = ReadAll(asked);
  }
  EXPECT_NE(said.find("Sync is still sending your changes"), std::string::npos) << said << f.ReadLog();
  EXPECT_NE(said.find("Fernwick waited for sync to finish before updating to Fernwick 2.4.0, and it is still "
                      "working.\n\nRestarting now could bring back a file you just deleted or lose a change that is "
                      "still uploading."),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Restart anyway"), std::string::npos) << said;
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(f.ReadLog().find("not applied"), std::string::npos) << f.ReadLog();
  EXPECT_EQ(Save("still 2.3.0").status, 200);
  EXPECT_EQ(ReadAll(install), ReadAll(FW_V230));
  EXPECT_FALSE(fs::exists(updates + "/state.json"));
  EXPECT_FALSE(fs::exists(f.config_dir + "/update-handoff.json"));
  // "Restart anyway": 2.4.0 serves and the tab goes on saving.
  WriteAll(f.root + "/bin/zenity", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(UpdateNow(), "accepted\n");
  EXPECT_EQ(core->Wait(40s), 0);
  EXPECT_EQ(Verdict()["phase"].string(), "done") << ReadAll(updates + "/supervisor.log");
  ASSERT_TRUE(LogSays("restored 1 registration(s)")) << f.ReadLog();
  EXPECT_EQ(Save("in 2.4.0").status, 200) << f.ReadLog();
  EndStrays();
}

TEST_F(InstalledSwap, FailingVersionsArePutBack) {
  struct Case {
    std::string program;
    std::string reason;
  } cases[] = {
      {"#!/bin/sh\nexit 0\n", "2.4.0 exited before it reported serving"},
      {"#!/bin/sh\nexec sleep 120\n", "2.4.0 did not report serving within 20s"},
  };
  for (const Case& c : cases) {
    // A version that failed once is not offered again: each case starts
    // from no verdict.
    fs::remove(updates + "/state.json");
    WriteAll(f.root + "/failing", c.program);
    fs::remove(f.config_dir + "/fernwick.log");
    StartCore();
    StageWaiting(f.root + "/failing");
    EXPECT_EQ(UpdateNow(), "accepted\n");
    EXPECT_EQ(core->Wait(30s), 0);
    json::Value v = Verdict(90s);
    EXPECT_EQ(v["phase"].string(), "rolledBack") << c.reason;
    EXPECT_EQ(v["failed"]["version"].string(), "2.4.0");
    EXPECT_EQ(v["failed"]["reason"].string(), c.reason);
    EXPECT_EQ(ReadAll(install), ReadAll(FW_V230));
    std::string log = ReadAll(updates + "/supervisor.log");
    EXPECT_NE(log.find("relaunched 2.3.0 from " + install), std::string::npos) << log;
    // The relaunched 2.3.0 takes the tabs back.
    ASSERT_TRUE(LogSays("restored 1 registration(s)")) << f.ReadLog();
    EXPECT_EQ(Save(c.reason).status, 200);
    EXPECT_EQ(RunFernwick(f, {"update-status"}).out, "failed 2.4.0 " + c.reason + "\n");
    EndStrays();
    core.reset();
  }
}

// The "2.4.0" of these cases replaces the page's file while the update is
// on and fails; the 2.3.0 that comes back gives the tab its registration
// back only when the file is the one it had (the same bytes as its last
// save count, as when an editor saves by replacing the file).
TEST_F(InstalledSwap, ReplacedPageIsRestoredOnlyWhenItHoldsItsSavedBytes) {
  struct Case {
    std::string replace;  // shell words that replace doc (given as $1)
    bool restored;
  } cases[] = {
      {"cp \"$1\" \"$1.tmp\" && mv \"$1.tmp\" \"$1\"", true},
      {"printf '<p>edited elsewhere</p>' > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"", false},
  };
  for (const Case& c : cases) {
    fs::remove(updates + "/state.json");
    WriteAll(f.root + "/failing", "#!/bin/sh\nset -- " + doc + "\n" + c.replace + "\nexit 0\n");
    fs::remove(f.config_dir + "/fernwick.log");
    StartCore();
    StageWaiting(f.root + "/failing");
    ASSERT_EQ(Save("saved through the core").status, 200);
    EXPECT_EQ(UpdateNow(), "accepted\n");
    EXPECT_EQ(core->Wait(30s), 0);
    EXPECT_EQ(Verdict()["phase"].string(), "rolledBack");
    ASSERT_TRUE(LogSays("Update handoff ")) << f.ReadLog();
    ASSERT_TRUE(LogSays(c.restored ? "restored 1 registration(s)" : "restored 0 registration(s)")) << f.ReadLog();
    if (c.restored) {
      EXPECT_EQ(Save("after the replacement").status, 200);
    } else {
      EXPECT_NE(f.ReadLog().find("Update handoff: " + doc +
                                 " is not the file the tab opened (identity changed or not recorded); skipping it"),
                std::string::npos)
          << f.ReadLog();
      EXPECT_NE(Save("lost").status, 200);
      EXPECT_EQ(ReadAll(doc), "<p>edited elsewhere</p>");
    }
    EndStrays();
    core.reset();
  }
}

TEST_F(InstalledSwap, WriteThatNeverEndsKeepsTheRunningVersion) {
  std::string notices = RecordNotices(f);
  StartCore();
  StageWaiting(FW_V240);
  // A save whose body stops coming: a write in flight for as long as the
  // connection stays.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string head = "POST /_/save/" + token + " HTTP/1.1\r\nHost: " + site_host +
                     "\r\nSec-Fetch-Site: same-origin\r\nIf-Match: " + etag +
                     "\r\nContent-Length: 1000\r\n\r\n<!doctype html>";
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(UpdateNow(), "accepted\n");
  EXPECT_TRUE(LogSays("Update to v2.4.0 not applied, still running v2.3.0: requests were still in flight", 30s))
      << f.ReadLog();
  // The person is told, with both versions.
  std::string told;
  for (int i = 0; i < 200 && told.find("Try Restart") == std::string::npos; i++) {
    std::this_thread::sleep_for(50ms);
    told = ReadAll(notices);
  }
  EXPECT_NE(told.find("Fernwick\nFernwick could not restart into 2.4.0 just now, so it is still running 2.3.0. Try "
                      "Restart to update again in a moment.\n"),
            std::string::npos)
      << told;
  ::close(fd);
  // Writes are open again and nothing was swapped.
  RawAnswer saved = Save("still 2.3.0");
  EXPECT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(ReadAll(install), ReadAll(FW_V230));
  EXPECT_FALSE(fs::exists(updates + "/state.json"));
  EXPECT_TRUE(fs::exists(updates + "/waiting.json"));
  EXPECT_EQ(core->Stop(SIGTERM), 0);
}

// The supervisor killed during its watch gives no verdict; the new version
// it started, once it serves, gives it: the update is done and the tab goes
// on saving in 2.4.0.
TEST_F(InstalledSwap, SupervisorKilledDuringItsWatchLeavesTheVerdictToTheNewVersion) {
  // 2.4.0 waits to begin until the test lets it, so that its supervisor is
  // surely watching, and not yet judging, when it is killed.
  const std::string go = f.root + "/go", real = lib_dir + "/.fernwick-2.4.0";
  fs::copy_file(FW_V240, real, fs::copy_options::overwrite_existing);
  fs::permissions(real, static_cast<fs::perms>(0755));
  WriteAll(f.root + "/held", fmt::format("#!/bin/sh\nwhile [ ! -e {} ]; do sleep 0.05; done\nexec {} \"$@\"\n", go, real));
  StartCore();
  StageWaiting(f.root + "/held");
  ASSERT_EQ(Save("before").status, 200);
  EXPECT_EQ(UpdateNow(), "accepted\n");
  EXPECT_EQ(core->Wait(30s), 0);
  auto until = std::chrono::steady_clock::now() + 40s;
  while (ReadAll(updates + "/supervisor.log").find("launched 2.4.0 as pid") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(ReadAll(updates + "/supervisor.log").find("launched 2.4.0 as pid"), std::string::npos)
      << ReadAll(updates + "/supervisor.log");
  pid_t supervisor = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec).string() == lib_dir + "/.fernwick.prev") {
      supervisor = static_cast<pid_t>(std::stoi(e.path().filename().string()));
    }
  }
  ASSERT_GT(supervisor, 0) << "no supervisor runs";
  ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
  // Gone (or a zombie, its descriptors and so its lock let go of).
  auto gone = [&] {
    const std::string stat = ReadAll(fmt::format("/proc/{}/stat", supervisor));
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  };
  for (int i = 0; i < 2000 && !gone(); i++) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(gone());
  EXPECT_NE(ReadAll(updates + "/state.json").find("\"applying\""), std::string::npos);
  WriteAll(go, "");
  json::Value v = Verdict();
  EXPECT_EQ(v["phase"].string(), "done") << ReadAll(updates + "/supervisor.log");
  EXPECT_NE(ReadAll(updates + "/supervisor.log").find(" finished without its supervisor: 2.4.0 is serving"),
            std::string::npos)
      << ReadAll(updates + "/supervisor.log");
  ASSERT_TRUE(LogSays("restored 1 registration(s)")) << f.ReadLog();
  EXPECT_EQ(Save("after").status, 200) << f.ReadLog();
  EndStrays();
}

// An update still "applying" with nobody judging it, the previous version
// installed (its supervisor put it back and ended before recording it):
// that version's next start records the rollback and serves.
TEST_F(InstalledSwap, TheNextStartRecordsARollbackNobodyRecorded) {
  fs::create_directories(updates);
  WriteAll(updates + "/state.json",
           fmt::format(R"({{"schema":1,"phase":"applying","from":"2.3.0","to":"2.4.0","oldPid":999999999,)"
                       R"("installPath":"{}","previousPath":"{}","txid":"00112233445566778899aabbccddeeff","time":"{}"}})",
                       install, lib_dir + "/.fernwick.prev", base::FormatRFC3339Nano(std::chrono::system_clock::now())));
  StartCore();
  json::Value v = Verdict();
  EXPECT_EQ(v["phase"].string(), "rolledBack");
  EXPECT_EQ(v["failed"]["reason"].string(), "the supervisor ended before 2.4.0 reported serving");
  EXPECT_EQ(RunFernwick(f, {"update-status"}).out, "failed 2.4.0 the supervisor ended before 2.4.0 reported serving\n");
  EXPECT_EQ(Save("still 2.3.0").status, 200);
  EXPECT_EQ(core->Stop(SIGTERM), 0);
}

TEST_F(InstalledSwap, StaleUpdateIsLeftAlone) {
  fs::create_directories(updates);
  auto written = std::chrono::system_clock::now() - 121s;
  WriteAll(updates + "/state.json",
           fmt::format(R"({{"schema":1,"phase":"applying","from":"2.3.0","to":"2.4.0","oldPid":1,"installPath":"{}",)"
                       R"("previousPath":"{}","txid":"00112233445566778899aabbccddeeff","time":"{}"}})",
                       install, lib_dir + "/.fernwick.prev", base::FormatRFC3339Nano(written)));
  RunOutput r = RunFernwick(f, {"--finish-update"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(ReadAll(updates + "/supervisor.log")
                .find(fmt::format("update 00112233445566778899aabbccddeeff to 2.4.0 is stale (written {}); leaving it",
                                  base::FormatRFC3339(written))),
            std::string::npos)
      << ReadAll(updates + "/supervisor.log");
  EXPECT_NE(ReadAll(updates + "/state.json").find("\"applying\""), std::string::npos);
}

TEST_F(InstalledSwap, KillsAtAnyStepLeaveAWholeProgram) {
  const std::string old_bytes = ReadAll(FW_V230), new_bytes = ReadAll(FW_V240);
  // Kills at moments after the request, and at the moments the swap has
  // just been made (state.json written) and the new version has just begun
  // to report (health.json written).
  struct Round {
    std::chrono::milliseconds delay;
    std::string once;  // a file of the updates folder to wait for first
  } rounds[] = {{0ms, ""},   {150ms, ""},          {400ms, ""},           {800ms, ""}, {1500ms, ""},
                {3000ms, ""}, {0ms, "state.json"}, {0ms, "health.json"}, {20ms, "health.json"}};
  for (const Round& round : rounds) {
    auto delay = round.delay;
    SCOPED_TRACE(fmt::format("killed {} ms after {}", delay.count(), round.once.empty() ? "the request" : round.once));
    Install(FW_V230);
    fs::remove(lib_dir + "/.fernwick.prev");
    fs::remove(updates + "/state.json");
    fs::remove(updates + "/health.json");
    // What an earlier round's kill left staged would install at this start.
    fs::remove(updates + "/waiting.json");
    fs::remove(lib_dir + "/.fernwick.new");
    StartCore();
    StageWaiting(FW_V240);
    EXPECT_EQ(UpdateNow(), "accepted\n");
    for (int i = 0; !round.once.empty() && i < 3000 && !fs::exists(updates + "/" + round.once); i++) {
      std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(delay);
    EndStrays();
    (void)core->Wait(20s);
    core.reset();
    std::string now = ReadAll(install);
    EXPECT_TRUE(now == old_bytes || now == new_bytes) << "the installed program is neither version whole";
    if (fs::exists(lib_dir + "/.fernwick.prev")) { EXPECT_EQ(ReadAll(lib_dir + "/.fernwick.prev"), old_bytes); }
    for (const auto& e : fs::directory_iterator(lib_dir)) {
      std::string name = e.path().filename();
      EXPECT_TRUE(name == "fernwick" || name == ".fernwick.prev" || name == ".fernwick.new") << name;
    }
    if (fs::exists(updates + "/state.json")) { EXPECT_TRUE(json::Read(ReadAll(updates + "/state.json"))); }
    // Whatever is installed starts and serves.
    fs::remove(f.config_dir + "/fernwick.log");
    StartCore();
    EXPECT_EQ(Save("after the kill").status, 200);
    EXPECT_EQ(core->Stop(SIGTERM), 0);
    core.reset();
    EndStrays();
  }
}

}  // namespace
}  // namespace fernwick::testing
