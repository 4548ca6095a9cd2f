// The desktop app's alerts over the core built in this tree, on a display
// of their own (Xvfb): the test reads each alert from the app's trace and
// answers it with keys typed into its window (xdotool), as a person would.
#include <netinet/in.h>
#include <sys/socket.h>

#include "tests/app/app_fixture.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

// The value of attr in the page's <html> start tag.
std::string StartTagAttr(const std::string& page, const std::string& attr) {
  auto at = page.find(" " + attr + "=\"");
  if (at == std::string::npos) return "";
  at += attr.size() + 3;
  return page.substr(at, page.find('"', at) - at);
}

class LiveAlerts : public LiveAppEntry {
 protected:
  void SetUp() override {
    LiveAppEntry::SetUp();
    if (!UseDisplay()) GTEST_SKIP() << "needs a display (runs on a display server of its own)";
    port = WriteSettings();
  }
  // The alerts of the trace, a line each.
  std::vector<std::string> Alerts() {
    std::vector<std::string> out;
    for (const auto& line : FileLines(trace))
      if (line.starts_with("alert ")) out.push_back(line);
    return out;
  }
  // Types keys into the window titled title, once it shows: the window is
  // given the focus, then the keys go to the focused window as typed ones
  // (XTEST), not as events sent to a window, which Qt may ignore.
  // The search gives up when a window it looks at goes away meanwhile (X's
  // BadWindow, as windows of the app come and go): it is asked again.
  void Type(const std::string& title, const std::vector<std::string>& keys) {
    std::vector<std::string> key = {"xdotool", "key", "--delay", "50"};
    key.insert(key.end(), keys.begin(), keys.end());
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + RE2::QuoteMeta(title) + "$",
              "windowfocus", "--sync"},
             key}) {
      std::string outcome;
      for (int attempt = 0; attempt < 5; ++attempt) {
        base::ProcessOptions o;
        o.program = "/usr/bin/xdotool";
        o.argv = argv;
        o.out = base::Stdio::kNull;
        o.err = base::Stdio::kInherit;
        auto p = base::Process::Start(o);
        ASSERT_TRUE(p) << p.error().message();
        auto st = p->WaitFor(std::chrono::seconds(60));
        if (st && *st && (*st)->ok()) {
          outcome.clear();
          break;
        }
        outcome = st && *st ? (*st)->ToString() : "no end";
      }
      ASSERT_TRUE(outcome.empty()) << fmt::format("{}", fmt::join(argv, " ")) << ": " << outcome << "\n" << Read(trace);
    }
  }
  // Whether a window titled title shows on the display.
  static bool Shows(const std::string& title) {
    base::ProcessOptions o;
    o.program = "/usr/bin/xdotool";
    o.argv = {"xdotool", "search", "--onlyvisible", "--name", "^" + RE2::QuoteMeta(title) + "$"};
    o.out = base::Stdio::kNull;
    o.err = base::Stdio::kNull;
    auto p = base::Process::Start(o);
    if (!p) return false;
    auto st = p->WaitFor(std::chrono::seconds(60));
    return st && *st && (*st)->ok();
  }
  int port = 0;
};

TEST_F(LiveAlerts, ATakenPortIsSaidAndItsButtonQuits) {
  const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Connections an earlier core closed on this port may linger in TIME_WAIT;
  // they do not keep a listener off it.
  const int on = 1;
  ::setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(held, 1), 0);
  Go();
  auto p = HostProcess::Start(folders, {});
  ASSERT_TRUE(Until([&] { return !Alerts().empty(); })) << fmt::format("{}", fmt::join(p->Lines(), "\n"));
  EXPECT_EQ(Alerts()[0], fmt::format(R"(alert {{"buttons":[{{"destructive":false,"key":"","title":"Quit Fernwick"}}],)"
                                     R"("message":"Another app is using the port Fernwick needs. Quit that app, then )"
                                     R"(open Fernwick again.","operation":"portTaken","title":"Port {} is in use"}})",
                                     port));
  // Return does nothing; the button, reached with Tab, ends the app.
  Type(fmt::format("Port {} is in use", port), {"Return"});
  EXPECT_EQ(::kill(p->pid(), 0), 0);
  Type(fmt::format("Port {} is in use", port), {"Tab", "space"});
  EXPECT_EQ(p->Wait(std::chrono::seconds(60)), 0);
  ::close(held);
}

TEST_F(LiveAlerts, UnsavedPagesAreAskedAboutAtQuit) {
  std::ofstream(home + "/a.html") << "<html><body>a</body></html>";
  Go();
  auto p = HostProcess::Start(folders, {home + "/a.html"});
  ASSERT_TRUE(Until([&] { return !Read(opens).empty(); })) << fmt::format("{}", fmt::join(p->Lines(), "\n"));
  std::string url = Read(opens);
  url = url.substr(0, url.find('\n'));
  const std::string rest = url.substr(url.find("://") + 3);
  const std::string host = rest.substr(0, rest.find('/')), path = rest.substr(rest.find('/'));
  RawAnswer page = Request(port, host, path, "GET", "Sec-Fetch-Dest: document\r\n");
  ASSERT_EQ(page.status, 200) << page.body;
  const std::string token = StartTagAttr(page.body, "savetoken");
  const std::string body = R"({"tab":"t1","seq":1,"unsaved":true})";
  RawAnswer unsaved = ParseAnswer(RawExchange(
      port, "POST /_/unsaved/" + token + " HTTP/1.1\r\nHost: " + host +
                "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nOrigin: http://" + host +
                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body));
  ASSERT_EQ(unsaved.status, 204) << unsaved.body << " " << url << " token " << token << " " << page.body.substr(0, 300);
  const pid_t core = *CoreOf(p->pid());

  // Escape keeps the app and its core.
  ASSERT_EQ(::kill(p->pid(), SIGTERM), 0);
  ASSERT_TRUE(Until([&] { return Alerts().size() == 1; })) << Read(trace);
  EXPECT_TRUE(RE2::PartialMatch(Alerts()[0], R"("message":"Edits in these HTML files aren't saved yet:\\n\\n[^"]*a\.html\\n\\n)"))
      << Alerts()[0];
  Type("You have unsaved edits", {"Escape"});
  // The keys are typed once xdotool ends; the app handles them a moment
  // later: a termination request before the alert has gone meets the
  // question still asked.
  ASSERT_TRUE(Until([&] { return !Shows("You have unsaved edits"); }));
  ASSERT_TRUE(Until([&] { return Count(Read(trace), R"("type":"host\.quit")") == 1; }));
  EXPECT_EQ(::kill(p->pid(), 0), 0);
  EXPECT_FALSE(Gone(core));

  // Asked again, "Discard and quit" forces the quit and both end.
  ASSERT_EQ(::kill(p->pid(), SIGTERM), 0);
  ASSERT_TRUE(Until([&] { return Alerts().size() == 2; })) << Read(trace);
  Type("You have unsaved edits", {"Tab", "Tab", "space"});
  EXPECT_EQ(p->Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(Count(Read(trace), R"((?m)^\{"args":\{"force":true\},"id":"[0-9A-F-]{36}","type":"host\.quit"\}$)"), 1u)
      << Read(trace);
  EXPECT_TRUE(Until([&] { return Gone(core); }));
}

}  // namespace
}  // namespace fernwick::testing
