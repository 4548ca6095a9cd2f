// Port moves under the desktop app that cannot go ahead at once, and the
// exit code of a move whose shutdown runs out of time: refused moves leave
// config.json and writes as they were, a move that went ahead ends with 75.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

class PortMove : public ::testing::Test {
 protected:
  void SetUp() override {
    opened_ = RecordOpens(f_);
    release_ = f_.root + "/release-opens";
    f_.WriteConfig(fmt::format("{{\"startOnLogin\": false, \"port\": {}}}", FreePort()));
  }
  void TearDown() override {
    std::ofstream(release_) << "go";  // slow openers end
    if (app_) {
      app_->CloseStdin();
      app_->Wait();
    }
  }
  void Boot() {
    app_ = std::make_unique<ShellApp>(f_);
    ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
    events_ = std::make_unique<EventStream>(app_->shell_port, "/shell/v1/events?since=0");
  }
  // From now on the opener waits (at most 60 s) until the test releases it.
  void SlowOpener() {
    std::string tmp = f_.root + "/bin/.xdg-open";
    std::ofstream(tmp) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_ << "'\nfor i in $(seq 600); do [ -e '"
                       << release_ << "' ] && exit 0; sleep 0.1; done\n";
    fs::permissions(tmp, fs::perms::owner_all);
    fs::rename(tmp, f_.root + "/bin/xdg-open");
  }
  RawAnswer Move(int port, const std::string& id) {
    return app_->Act(fmt::format("{{\"id\":\"{}\",\"type\":\"host.setPort\",\"args\":{{\"port\":{}}}}}", id, port));
  }
  // Opens a page of the home folder in the app; its address.
  std::string OpenPage(const std::string& rel) {
    std::string p = f_.home + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "<html><body>x</body></html>";
    EXPECT_EQ(app_->Act("{\"id\":\"o-" + rel + "\",\"type\":\"file.open\",\"args\":{\"path\":\"" + p + "\"}}").status,
              200);
    for (;;) {
      std::string e = events_->Next();
      if (e.empty()) return "";
      auto v = JSON(e);
      if (v["type"].string() == "openURL") return v["detail"].string();
    }
  }
  // A request to the page's own routes, as the page sends it.
  RawAnswer PostPage(const std::string& url, const std::string& route, const std::string& body) {
    std::string rest = url.substr(7);
    std::string host = rest.substr(0, rest.find('/')), path = rest.substr(rest.find('/'));
    RawAnswer page = Request(app_->port, host, path, "GET", "Sec-Fetch-Dest: document\r\n");
    std::string key = " savetoken=\"";
    size_t at = page.body.find(key);
    EXPECT_NE(at, std::string::npos) << page.body.substr(0, 200);
    at += key.size();
    std::string token = page.body.substr(at, page.body.find('"', at) - at);
    std::string req = "POST /_/" + route + "/" + token + " HTTP/1.1\r\nHost: " + host +
                      "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nOrigin: http://" + host +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body;
    return ParseAnswer(RawExchange(app_->port, req));
  }
  int ConfigPort() { return static_cast<int>(JSON(f_.ReadConfig())["port"].AsInt().value_or(0)); }

  HostFolders f_;
  std::string opened_, release_;
  std::unique_ptr<ShellApp> app_;
  std::unique_ptr<EventStream> events_;
};

// Settings saves wait for the verdict of an update that is being judged: a
// move then would restart on the old port, so it is refused until the
// verdict, and goes ahead after it.
TEST_F(PortMove, RefusedWhileAnUpdateIsJudged) {
  std::string updates = f_.config_dir + "/updates";
  fs::create_directories(updates);
  std::ofstream(updates + "/state.json") << fmt::format(
      "{{\"schema\": 1, \"phase\": \"applying\", \"from\": \"2.2.0\", \"to\": \"2.3.0\", \"oldPid\": 1, "
      "\"txid\": \"00112233445566778899aabbccddeeff\", \"time\": \"{}\"}}",
      base::FormatRFC3339Nano(std::chrono::system_clock::now()));
  Boot();
  ASSERT_TRUE(Eventually([&] { return f_.ReadLog().find("An update is being judged") != std::string::npos; }));
  const int old_port = app_->port;
  const int new_port = FreePort();
  RawAnswer held = Move(new_port, "m1");
  EXPECT_EQ(held.status, 409) << held.body;
  EXPECT_EQ(JSON(held.body)["error"]["code"].string(), "still-running") << held.body;
  EXPECT_EQ(ConfigPort(), old_port);

  // The verdict: the held saves are written, and the move goes ahead.
  std::string state = updates + "/state.json";
  std::ofstream(state + ".tmp") << "{\"schema\": 1, \"phase\": \"done\", \"from\": \"2.2.0\", \"to\": \"2.3.0\", "
                                   "\"oldPid\": 1, \"txid\": \"00112233445566778899aabbccddeeff\", \"time\": \"" +
                                       base::FormatRFC3339Nano(std::chrono::system_clock::now()) + "\"}";
  fs::rename(state + ".tmp", state);
  EXPECT_EQ(RunFernwick(f_, {"update-confirm"}).code, 0);
  ASSERT_TRUE(Eventually([&] { return f_.ReadLog().find("The update's verdict is done") != std::string::npos; }));
  RawAnswer moved = Move(new_port, "m2");
  EXPECT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(app_->Wait(), 75);
  app_.reset();
  EXPECT_EQ(ConfigPort(), new_port);
}

// A page's open that outlives the shutdown's time limit ends the process by
// force: with the code of the port move, so that the app starts it again.
TEST_F(PortMove, AForcedEndKeepsTheMovesExitCode) {
  Boot();
  std::string url = OpenPage("notes/page.html");
  ASSERT_FALSE(url.empty());
  std::ofstream(f_.home + "/notes/slow.txt") << "slow";
  SlowOpener();
  EXPECT_EQ(PostPage(url, "open", R"({"action":"document","path":"slow.txt"})").body, "{\"ok\":true}");
  ASSERT_TRUE(Eventually([&] { return !FileLines(opened_).empty(); }));  // the opener waits now
  const int new_port = FreePort();
  RawAnswer moved = Move(new_port, "m1");
  EXPECT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(app_->Wait(std::chrono::seconds(40)), 75);
  EXPECT_NE(f_.ReadLog().find("ending the process now"), std::string::npos) << f_.ReadLog();
  app_.reset();
  EXPECT_EQ(ConfigPort(), new_port);
}

// With every background task taken by pages' slow opens, the restart could
// not begin: the move is refused, saves keep working, and once the opens
// end the move goes ahead.
TEST_F(PortMove, RefusedWhileEveryBackgroundTaskIsTaken) {
  Boot();
  const int old_port = app_->port;
  std::vector<std::string> pages;
  for (int i = 0; i < 8; ++i) pages.push_back(OpenPage(fmt::format("notes/p{}.html", i)));
  for (int i = 0; i < 32; ++i) std::ofstream(f_.home + fmt::format("/notes/f{}.txt", i)) << "x";
  SlowOpener();
  // Opens are limited per page and in all (a few each 10 s): each is
  // retried until taken, within a bound.
  int taken = 0;
  for (int i = 0, tries = 0; i < 32 && tries < 600; ++tries) {
    RawAnswer a = PostPage(pages[static_cast<size_t>(tries) % pages.size()], "open",
                           fmt::format(R"({{"action":"document","path":"f{}.txt"}})", i));
    if (a.body == "{\"ok\":true}") {
      ++i;
      ++taken;
    } else {
      usleep(100000);
    }
  }
  ASSERT_EQ(taken, 32);
  const int new_port = FreePort();
  RawAnswer full = Move(new_port, "m1");
  EXPECT_EQ(full.status, 409) << full.body;
  EXPECT_EQ(JSON(full.body)["error"]["code"].string(), "still-running") << full.body;
  EXPECT_EQ(ConfigPort(), old_port);
  // Writes stay open: a save is answered, not refused as restarting.
  RawAnswer save = PostPage(pages[0], "unsaved", R"({"tab":"t1","seq":1,"unsaved":false})");
  EXPECT_EQ(save.status, 204) << save.body;

  std::ofstream(release_) << "go";
  RawAnswer moved;
  int tries = 0;
  ASSERT_TRUE(Eventually([&] {
    moved = Move(new_port, "m2-" + std::to_string(++tries));
    return moved.status != 409;
  })) << moved.body;
  EXPECT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(app_->Wait(), 75);
  app_.reset();
  EXPECT_EQ(ConfigPort(), new_port);
}

}  // namespace
}  // namespace fernwick::testing
