// The desktop app's executable over the core built in this tree, on a
// display server of its own (Xvfb, 1280x1024): `fernwick-app H/a.html` on a
// desktop that names no browser for https shows the page in a window of the
// app, titled by the page, its content 1120x760; with a browser's desktop
// entry as the https default no window opens and the address reaches that
// browser.
#include "tests/app/app_fixture.h"

namespace fernwick::testing {
namespace {

class LiveWebWindow : public LiveAppEntry {
 protected:
  void SetUp() override {
    LiveAppEntry::SetUp();
    if (!UseDisplay()) GTEST_SKIP() << "needs a display (runs on a display server of its own)";
    WriteSettings();
    page = home + "/a.html";
    std::ofstream(page) << "<!doctype html><html><head><title>Alpha page</title></head><body><p>a</p></body></html>\n";
    Go();
  }
  // xdotool's answer, asked again when a window it looked at went away.
  static std::string Xdotool(const std::vector<std::string>& args) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      base::ProcessOptions o;
      o.argv = {"xdotool"};
      o.argv.insert(o.argv.end(), args.begin(), args.end());
      std::map<std::string, std::string> env = {{"DISPLAY", std::getenv("DISPLAY")}, {"PATH", "/usr/bin:/bin"}};
      if (const char* auth = std::getenv("XAUTHORITY")) env["XAUTHORITY"] = auth;
      o.env = env;
      auto r = base::Run(o, "", std::chrono::seconds(30));
      if (r && r->status.ok() && !r->out.empty()) return r->out;
    }
    return "";
  }
  // Types keys into the window titled title (plain words, unescaped:
  // xdotool's expressions read an escaped quote as an anchor) once it
  // shows: the window is given the focus, then the keys go to it as typed
  // ones (XTEST). A search that met a window going away (BadWindow) is
  // asked again.
  void Type(const std::string& title, const std::vector<std::string>& keys) {
    std::vector<std::string> key = {"xdotool", "key", "--delay", "50"};
    key.insert(key.end(), keys.begin(), keys.end());
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$",
              "windowfocus", "--sync"},
             key}) {
      bool ok = false;
      for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        base::ProcessOptions o;
        o.program = "/usr/bin/xdotool";
        o.argv = argv;
        o.out = base::Stdio::kNull;
        o.err = base::Stdio::kInherit;
        auto p = base::Process::Start(o);
        ASSERT_TRUE(p) << p.error().message();
        auto st = p->WaitFor(std::chrono::seconds(60));
        ok = st && *st && (*st)->ok();
      }
      ASSERT_TRUE(ok) << fmt::format("{}", fmt::join(argv, " "));
    }
  }
  std::string page;
};

TEST_F(LiveWebWindow, WithoutABrowserTheAppShowsThePageInAWindowOfItsOwn) {
  // No system entries, not even the test browser's: no desktop entry names
  // a browser.
  fs::create_directories(folders.root + "/system/applications");
  folders.extra_env["XDG_DATA_DIRS"] = folders.root + "/system";
  folders.extra_env["XDG_CONFIG_DIRS"] = folders.root + "/system-config";
  auto p = HostProcess::Start(folders, {page});
  ASSERT_TRUE(p);
  // A first web engine window on a loaded machine may take minutes.
  std::string geometry;
  ASSERT_TRUE(Until([&] {
    geometry = Xdotool({"search", "--onlyvisible", "--name", "^Alpha page$", "getwindowgeometry", "--shell"});
    return geometry.find("WIDTH=") != std::string::npos;
  }, std::chrono::seconds(180))) << Xdotool({"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"}) << "\n"
       << Read(opens) << "\n" << fmt::format("{}", fmt::join(p->Lines(), "\n"));
  EXPECT_NE(geometry.find("WIDTH=1120\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("HEIGHT=760\n"), std::string::npos) << geometry;
  EXPECT_TRUE(FileLines(opens).empty());
  ::kill(p->pid(), SIGTERM);
  EXPECT_EQ(p->Wait(std::chrono::seconds(60)), 0);
}

TEST_F(LiveWebWindow, AQuitWaitsForThePagesWindowAndOneKeptOpenKeepsTheApp) {
  fs::create_directories(folders.root + "/system/applications");
  folders.extra_env["XDG_DATA_DIRS"] = folders.root + "/system";
  folders.extra_env["XDG_CONFIG_DIRS"] = folders.root + "/system-config";
  // A page that objects to being left.
  std::ofstream(page) << "<!doctype html><html><head><title>Held page</title></head><body><p>a</p><script>"
                         "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; });"
                         "</script></body></html>\n";
  auto p = HostProcess::Start(folders, {page});
  ASSERT_TRUE(p);
  ASSERT_TRUE(Until([&] { return !Xdotool({"search", "--onlyvisible", "--name", "^Held page$"}).empty(); },
                    std::chrono::seconds(180)))
      << fmt::format("{}", fmt::join(p->Lines(), "\n"));
  const std::string question = "Your last changes aren't saved";
  const auto asked = [&] { return !Xdotool({"search", "--onlyvisible", "--name", "^" + question + "$"}).empty(); };

  // Keep Open (Return): the app and its core stay, no quit reached it.
  ASSERT_EQ(::kill(p->pid(), SIGTERM), 0);
  ASSERT_TRUE(Until(asked, std::chrono::seconds(60))) << fmt::format("{}", fmt::join(p->Lines(), "\n"));
  Type(question, {"Return"});
  ASSERT_TRUE(Until([&] { return !asked(); }));
  EXPECT_EQ(Count(Read(trace), R"("type":"host\.quit")"), 0u) << Read(trace);
  EXPECT_EQ(::kill(p->pid(), 0), 0);

  // Asked again, Quit Anyway: the quit goes on and the app ends.
  ASSERT_EQ(::kill(p->pid(), SIGTERM), 0);
  ASSERT_TRUE(Until(asked, std::chrono::seconds(60)));
  Type(question, {"Tab", "Tab", "space"});
  EXPECT_EQ(p->Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(Count(Read(trace), R"((?m)^\{"id":"[0-9A-F-]{36}","type":"host\.quit"\}$)"), 1u) << Read(trace);
}

TEST_F(LiveWebWindow, WithABrowserForHttpsTheAddressReachesItsEntry) {
  // The desktop's own xdg-open, which starts the entry the defaults name.
  fs::remove(folders.root + "/bin/xdg-open");
  auto p = HostProcess::Start(folders, {page});
  ASSERT_TRUE(p);
  ASSERT_TRUE(Until([&] { return !FileLines(opens).empty(); }, std::chrono::seconds(180))) << fmt::format("{}", fmt::join(p->Lines(), "\n"));
  const std::string url = FileLines(opens)[0];
  EXPECT_TRUE(url.starts_with("http://")) << url;
  EXPECT_NE(url.find("a.html"), std::string::npos) << url;
  EXPECT_EQ(Xdotool({"search", "--onlyvisible", "--name", "^Alpha page$"}), "");
  ::kill(p->pid(), SIGTERM);
  EXPECT_EQ(p->Wait(std::chrono::seconds(60)), 0);
}

}  // namespace
}  // namespace fernwick::testing
