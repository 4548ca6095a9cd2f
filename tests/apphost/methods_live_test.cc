// An app window's own methods and file choosers with a real core
// (LiveAppPowers): the page's "app" calls setTitle, getBounds, setBounds,
// setBadge and focus carried out on the window under Xvfb 1024 × 768 with
// openbox as its window manager, the launcher count heard on a session bus
// of the test's own; the page's picks shown by the file chooser portal (a
// fake one on that bus, its choosers answered by the test) or, without a
// portal, by a zenity stand-in, and the choice granted by the core.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/apphost/bridge_run.h"
#include "tests/apphost/portals.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

class LiveAppPowers : public ::testing::Test, public BridgeRun {
 protected:
  void SetUp() override {
    if (!run_.skip.empty()) GTEST_SKIP() << run_.skip;
  }
  void TearDown() override {
    if (wm_.pid() > 0) {
      wm_.Signal(SIGTERM);
      wm_.Wait();
    }
  }
  // openbox on the test's display, once it has taken it.
  bool WindowManager() {
    base::ProcessOptions o;
    o.argv = {"openbox", "--sm-disable"};
    o.env_entries = std::vector<std::string>{"DISPLAY=" + run_.display.name(), "HOME=" + run_.f.home};
    o.out = base::Stdio::kNull;
    o.err = base::Stdio::kNull;
    auto p = base::Process::Start(o);
    if (!p) return false;
    wm_ = std::move(*p);
    return Eventually(
        [&] { return run_.Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; },
        seconds(60));
  }
  // What the fake portal was asked, one line a chooser.
  std::string Requests() { return Slurp(out_ + "/requests.txt"); }
  bool Asked(size_t lines) {
    return Eventually([&] { return Lines(Requests()) >= lines; }, seconds(60));
  }

  std::string out_ = run_.f.root + "/portal";
  base::Process wm_;
};


TEST_F(LiveAppPowers, WindowMethodsSetTheTitleTheFrameAndTheLauncherCount) {
  ASSERT_TRUE(WindowManager());
  Portals portals(out_, {});
  if (!portals.ready) GTEST_SKIP() << "no session bus: " << portals.skip;
  run_.f.extra_env["DBUS_SESSION_BUS_ADDRESS"] = portals.address;
  ASSERT_TRUE(Open(Own(), BridgePage(R"(["app"])"))) << Log();
  // Each call has an id of its own: the core may not have let go of the
  // last one's id when its native reply has been carried out.
  int calls = 0;
  auto call = [&](const std::string& method, const std::string& args) {
    return Text(Call(fmt::format(R"({{id:"m{}",power:"app",method:"{}",args:{}}})", ++calls, method, args)));
  };
  const std::string ok = Norm(R"({"ok":true,"value":null})");

  EXPECT_EQ(call("setTitle", R"({title:"  Plan\n"})"), ok) << Log();
  EXPECT_TRUE(Eventually([&] { return !run_.Windows("^Plan$").empty(); }, seconds(60)));
  EXPECT_EQ(call("setTitle", R"({title:"   "})"), ok);
  EXPECT_TRUE(Eventually([&] { return !run_.Windows("^Notes$").empty(); }, seconds(60)));

  // The frame in the page's coordinates: y upwards from the screen's
  // bottom, title bar included.
  EXPECT_EQ(call("setBounds", R"({x:100,y:118,width:800,height:600})"), ok);
  const std::string wanted = Norm(R"({"ok":true,"value":{"x":100,"y":118,"width":800,"height":600}})");
  std::string bounds;
  EXPECT_TRUE(Eventually([&] { return (bounds = call("getBounds", "{}")) == wanted; }, seconds(60))) << bounds;
  // The window inside that frame, below its title bar.
  const std::string window = run_.Windows("^Notes$").empty() ? "" : run_.Windows("^Notes$").front();
  const std::string info = run_.Run({"xwininfo", "-id", window});
  int x = 0, y = 0, width = 0, height = 0;
  for (auto [key, value] : {std::pair{"Absolute upper-left X:", &x}, {"Absolute upper-left Y:", &y}, {"Width:", &width},
                            {"Height:", &height}}) {
    const size_t at = info.find(key);
    ASSERT_NE(at, std::string::npos) << info;
    *value = std::atoi(info.c_str() + at + std::strlen(key));
  }
  EXPECT_GE(x, 100) << info;
  EXPECT_GT(y, 50) << info;
  EXPECT_LE(x + width, 900) << info;
  EXPECT_LE(y + height, 650) << info;
  EXPECT_GT(width, 780) << info;

  // A side the core lets through below the window's least size is set too;
  // what is not given stays.
  EXPECT_EQ(call("setBounds", R"({width:120})"), ok);
  const std::string narrow = Norm(R"({"ok":true,"value":{"x":100,"y":118,"width":120,"height":600}})");
  EXPECT_TRUE(Eventually([&] { return (bounds = call("getBounds", "{}")) == narrow; }, seconds(60))) << bounds;

  // Digits are the launcher's count; another text clears it.
  const std::string badges = out_ + "/badge.txt";
  EXPECT_EQ(call("setBadge", R"({text:"12"})"), ok);
  EXPECT_EQ(call("setBadge", R"({text:"new"})"), ok);
  EXPECT_TRUE(Eventually([&] { return Lines(Slurp(badges)) == 2; }, seconds(60)))
      << Slurp(badges);
  EXPECT_EQ(Slurp(badges),
            "application://fernwick-pageapp-fedcba9876543210.desktop count=12 visible=true\n"
            "application://fernwick-pageapp-fedcba9876543210.desktop count=- visible=false\n");

  EXPECT_EQ(call("focus", "{}"), ok);
}

// A pick through the portal: its chooser belongs to the window and says
// why it is shown; a second pick while it is open is "busy"; the file
// chosen is the core's to grant, a cancelled chooser gives null, a save
// proposes its name, and a choice the core refuses shows the chooser again
// with the core's reason.
TEST_F(LiveAppPowers, PicksGoThroughThePortalAndTheCoreGrantsTheChoice) {
  Portals portals(out_, {}, false, true);
  if (!portals.ready) GTEST_SKIP() << "no session bus: " << portals.skip;
  run_.f.extra_env["DBUS_SESSION_BUS_ADDRESS"] = portals.address;
  const std::string plan = run_.f.home + "/picked/plan.txt";
  WriteFile(plan, "plan\n");
  ASSERT_TRUE(Open(Own(), BridgePage(R"(["files"])"))) << Log();

  Begin("p", R"({id:"p",power:"files",method:"chooseFile",args:{keep:true,extensions:["txt","md"],title:"x"}})");
  ASSERT_TRUE(Asked(1)) << Log();
  EXPECT_TRUE(Requests().starts_with("OpenFile parent=x11:")) << Requests();
  EXPECT_NE(Requests().find(" title=Notes keeps access to this file until you remove it in Settings. directory=false "
                            "name= filters=*.txt,*.md "),
            std::string::npos)
      << Requests();
  EXPECT_EQ(Text(Call(R"({id:"q",power:"files",method:"chooseFolder",args:{}})")), Norm(R"({"ok":false,"code":"busy"})"));
  ASSERT_TRUE(portals.Answer(0, {plan}));
  const json::Value picked = Ended("p");
  EXPECT_TRUE(picked["ok"].BoolOr(false)) << Text(picked) << Log();
  EXPECT_EQ(picked["value"]["name"].StringOr(""), "plan.txt") << Text(picked);
  EXPECT_EQ(picked["value"]["kind"].StringOr(""), "file") << Text(picked);
  const json::Value read =
      Call(fmt::format(R"({{id:"r",power:"files",method:"readText",args:{{handle:"{}"}}}})", picked["value"]["id"].StringOr("")));
  EXPECT_EQ(read["value"].StringOr(read["value"]["text"].StringOr("")), "plan\n") << Text(read);

  // The busy pick left the first one alone; a cancel is a null value.
  Begin("c", R"({id:"c",power:"files",method:"chooseFolder",args:{}})");
  ASSERT_TRUE(Asked(2)) << Log();
  EXPECT_NE(Requests().find("\nOpenFile parent=x11:"), std::string::npos) << Requests();
  EXPECT_NE(Requests().find(" directory=true "), std::string::npos) << Requests();
  ASSERT_TRUE(portals.Answer(1, {}));
  EXPECT_EQ(Text(Ended("c")), Norm(R"({"ok":true,"value":null})"));

  Begin("s", R"({id:"s",power:"files",method:"saveFile",args:{suggestedName:"a/b"}})");
  ASSERT_TRUE(Asked(3)) << Log();
  EXPECT_NE(Requests().find("\nSaveFile parent=x11:"), std::string::npos) << Requests();
  EXPECT_NE(Requests().find(" name=a-b "), std::string::npos) << Requests();
  ASSERT_TRUE(portals.Answer(1, {}));
  EXPECT_EQ(Text(Ended("s")), Norm(R"({"ok":true,"value":null})"));

  // A file of Fernwick's own settings is refused: the chooser comes again
  // with the core's reason as its title; a cancel then is refused.
  Begin("k", R"({id:"k",power:"files",method:"chooseFile",args:{keep:true}})");
  ASSERT_TRUE(Asked(4)) << Log();
  ASSERT_TRUE(portals.Answer(0, {run_.f.config_dir + "/config.json"}));
  ASSERT_TRUE(Asked(5)) << Log();
  const std::string again = Requests().substr(Requests().rfind("OpenFile"));
  EXPECT_EQ(again.find("keeps access"), std::string::npos) << again;
  EXPECT_EQ(again.find(" title= "), std::string::npos) << again;
  ASSERT_TRUE(portals.Answer(1, {}));
  EXPECT_EQ(Ended("k")["code"].StringOr(""), "permission_denied") << Text(Ended("k"));
}

// Without a portal the chooser is zenity's; its choice is written to with
// writeText.
TEST_F(LiveAppPowers, WithoutAPortalZenityChoosesAndTheChoiceIsWritten) {
  const std::string bin = run_.f.root + "/zenity-bin";
  const std::string chosen = run_.f.home + "/picked/out.txt";
  fs::create_directories(bin);
  fs::create_directories(fs::path(chosen).parent_path());
  WriteFile(bin + "/zenity", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{}/zenity.args'\necho '{}'\n", bin, chosen));
  fs::permissions(bin + "/zenity", fs::perms::owner_all);
  run_.f.extra_env["PATH"] = bin + ":" + run_.f.extra_env["PATH"];
  ASSERT_TRUE(Open(Own(), BridgePage(R"(["files"])"))) << Log();
  const json::Value picked = Call(R"({id:"p",power:"files",method:"saveFile",args:{suggestedName:"x/y.txt",title:"Export"}})");
  ASSERT_TRUE(picked["ok"].BoolOr(false)) << Text(picked) << Log();
  EXPECT_EQ(Slurp(bin + "/zenity.args"), "--file-selection\n--save\n--title=Export\n--filename=x-y.txt\n");
  const json::Value wrote = Call(fmt::format(R"({{id:"w",power:"files",method:"writeText",args:{{handle:"{}",text:"hello"}}}})",
                                             picked["value"]["id"].StringOr("")));
  EXPECT_TRUE(wrote["ok"].BoolOr(false)) << Text(wrote) << Log();
  EXPECT_EQ(Slurp(chosen), "hello");
}

// The window's own rules, which a real core's checks never let it see: the
// window under the app host library alone (apphost_driver), its page served
// by a plain HTTP server, and a scripted link in place of the core that
// lets every call through to the window (a native reply) and answers a
// chooser's "native" frame with the value it carried.
class LiveAppMethods : public LiveAppPowers {
 protected:
  void TearDown() override {
    page_.reset();
    for (base::Process* p : {&window_, &site_}) {
      if (p->pid() <= 0) continue;
      p->Signal(SIGTERM);
      p->Wait();
    }
    if (link_ >= 0) ::shutdown(link_, SHUT_RDWR);
    if (core_thread_.joinable()) core_thread_.join();
    if (listener_ >= 0) ::close(listener_);
    LiveAppPowers::TearDown();
  }

  // Shows html as the app "Notes" in a window of the library's own.
  bool Show(const std::string& html) {
    const std::string site = run_.f.root + "/site";
    WriteFile(site + "/notes.html", html);
    const int port = FreePort();
    base::ProcessOptions server;
    server.argv = {"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory", site};
    server.out = base::Stdio::kNull;
    server.err = base::Stdio::kNull;
    auto started = base::Process::Start(server);
    if (!started) return false;
    site_ = std::move(*started);
    const std::string origin = fmt::format("http://127.0.0.1:{}", port);
    if (!Eventually([&] { return !run_.Run({"curl", "-sf", origin + "/notes.html"}).empty(); }, seconds(60))) return false;
    if (!Link(fmt::format(R"({{"type":"launch","url":"{0}/notes.html","title":"Notes","origin":"{0}"}})", origin)))
      return false;
    base::ProcessOptions w;
    w.argv = {APPHOST_DRIVER, APPHOST_LIB, "1", run_.f.root + "/seen", "keep"};
    w.env_entries = std::vector<std::string>{
        "DISPLAY=" + run_.display.name(), "HOME=" + run_.f.home, "XDG_RUNTIME_DIR=" + run_.f.root,
        "FERNWICK_APP_ID=fedcba9876543210", "FERNWICK_APP_NAME=Notes", "FERNWICK_APP_SOCKET=" + socket_,
        fmt::format("FERNWICK_APP_OWNER={}", ::getuid()), "PATH=" + run_.f.extra_env["PATH"],
        fmt::format("QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:{}", run_.debug_port),
        "DBUS_SESSION_BUS_ADDRESS=" + run_.f.extra_env["DBUS_SESSION_BUS_ADDRESS"]};
    w.in = base::Stdio::kPipe;
    w.out = base::Stdio::kNull;
    w.err = base::Stdio::kNull;
    auto window = base::Process::Start(w);
    if (!window) return false;
    window_ = std::move(*window);
    if (!window_.WriteStdin(std::string(64, 'c') + "\n")) return false;
    return Connect();
  }

  // The scripted core on socket_: the launch answer, then native replies.
  bool Link(const std::string& launch) {
    socket_ = run_.f.root + "/link.sock";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, socket_.data(), std::min(socket_.size(), sizeof a.sun_path - 1));
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0) return false;
    core_thread_ = std::thread([this, launch] {
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      link_ = c;
      auto send = [c](const std::string& line) { (void)!::send(c, (line + "\n").data(), line.size() + 1, MSG_NOSIGNAL); };
      std::string line;
      bool hello = true;
      for (char ch; ::read(c, &ch, 1) == 1;) {
        if (ch != '\n') {
          line += ch;
          continue;
        }
        const json::Value frame = ParseJSON(std::exchange(line, ""));
        const std::string type(frame["type"].StringOr("")), id = json::Quoted(frame["id"].StringOr(""));
        if (hello) {
          send(launch);
          hello = false;
        } else if (type == "call") {
          send(fmt::format(R"({{"type":"reply","id":{},"ok":true,"native":true}})", id));
        } else if (type == "native") {
          send(fmt::format(R"({{"type":"reply","id":{},"ok":true,"value":{}}})", id,
                           json::Write(frame["value"]).value_or("null")));
        }
      }
    });
    return true;
  }

  std::string socket_;
  int listener_ = -1, link_ = -1;
  std::thread core_thread_;
  base::Process window_, site_;
};

TEST_F(LiveAppMethods, TheWindowKeepsItsOwnLimits) {
  ASSERT_TRUE(WindowManager());
  const std::string chosen = run_.f.home + "/plan.txt";
  const std::string bin = run_.f.root + "/zenity-bin";
  fs::create_directories(bin);
  WriteFile(bin + "/zenity", fmt::format("#!/bin/sh\necho '{}'\n", chosen));
  fs::permissions(bin + "/zenity", fs::perms::owner_all);
  run_.f.extra_env["PATH"] = bin + ":" + run_.f.extra_env["PATH"];
  ASSERT_TRUE(Show(BridgePage("[]")));
  int calls = 0;
  auto call = [&](const std::string& power, const std::string& method, const std::string& args) {
    return Text(Call(fmt::format(R"({{id:"m{}",power:"{}",method:"{}",args:{}}})", ++calls, power, method, args)));
  };
  const std::string ok = Norm(R"({"ok":true,"value":null})");

  EXPECT_EQ(call("app", "setTitle", R"({title:" " + "t".repeat(250)})"), ok);
  EXPECT_TRUE(Eventually([&] { return !run_.Windows("^" + std::string(200, 't') + "$").empty(); }, seconds(60)));
  EXPECT_EQ(call("app", "setTitle", R"({title:"   "})"), ok);
  EXPECT_TRUE(Eventually([&] { return !run_.Windows("^Notes$").empty(); }, seconds(60)));

  // A width of 50 is 100; a width given as a text keeps the width; a
  // height of 99 is 100.
  EXPECT_EQ(call("app", "setBounds", R"({x:100,y:118,width:50,height:600})"), ok);
  const std::string narrow = Norm(R"({"ok":true,"value":{"x":100,"y":118,"width":100,"height":600}})");
  std::string bounds;
  EXPECT_TRUE(Eventually([&] { return (bounds = call("app", "getBounds", "{}")) == narrow; }, seconds(60))) << bounds;
  EXPECT_EQ(call("app", "setBounds", R"({width:"900",height:99})"), ok);
  const std::string low = Norm(R"({"ok":true,"value":{"x":100,"y":118,"width":100,"height":100}})");
  EXPECT_TRUE(Eventually([&] { return (bounds = call("app", "getBounds", "{}")) == low; }, seconds(60))) << bounds;

  // What the window does not carry out is "invalid"; a pick's choice goes
  // back as the native frame's path.
  EXPECT_EQ(call("files", "readText", "{}"), Norm(R"({"ok":false,"code":"invalid"})"));
  EXPECT_EQ(call("app", "use", "{}"), Norm(R"({"ok":false,"code":"invalid"})"));
  EXPECT_EQ(call("files", "chooseFile", "{}"), Norm(fmt::format(R"({{"ok":true,"value":{{"path":{}}}}})", json::Quoted(chosen))));
}

// Without one of the app's shortcuts or tray entries just used: focus
// while another program is active asks for the person's attention and
// takes nothing from that program; while the app is active it stays so.
TEST_F(LiveAppMethods, FocusAsksForAttentionWhileAnotherProgramIsActive) {
  ASSERT_TRUE(WindowManager());
  ASSERT_TRUE(Show(BridgePage("[]")));
  base::ProcessOptions o;
  o.argv = {"xmessage", "-title", "Other", "other"};
  o.env_entries = std::vector<std::string>{"DISPLAY=" + run_.display.name()};
  o.out = base::Stdio::kNull;
  o.err = base::Stdio::kNull;
  auto started = base::Process::Start(o);
  ASSERT_TRUE(started);
  base::Process other = std::move(*started);
  std::vector<std::string> others, notes;
  ASSERT_TRUE(Eventually([&] { return !(others = run_.Windows("^Other$")).empty(); }, seconds(60)));
  ASSERT_TRUE(Eventually([&] { return !(notes = run_.Windows("^Notes$")).empty(); }, seconds(60)));
  auto active = [&] { return run_.Run({"xdotool", "getactivewindow"}); };
  auto activate = [&](const std::string& id) {
    return Eventually([&] {
      run_.Run({"xdotool", "windowactivate", "--sync", id});
      return active() == id + "\n";
    }, seconds(60));
  };
  auto attention = [&] {
    return run_.Run({"xprop", "-id", notes.front(), "_NET_WM_STATE"}).find("_NET_WM_STATE_DEMANDS_ATTENTION") !=
           std::string::npos;
  };
  ASSERT_TRUE(activate(others.front()));
  // The window learns that it lost the focus through the window manager.
  ASSERT_TRUE(Until("!document.hasFocus()"));
  EXPECT_EQ(Text(Call(R"({id:"f1",power:"app",method:"focus",args:{}})")), Norm(R"({"ok":true,"value":null})"));
  EXPECT_TRUE(Eventually(attention, seconds(60)));
  EXPECT_EQ(active(), others.front() + "\n");

  ASSERT_TRUE(activate(notes.front()));
  EXPECT_FALSE(attention());
  EXPECT_EQ(Text(Call(R"({id:"f2",power:"app",method:"focus",args:{}})")), Norm(R"({"ok":true,"value":null})"));
  EXPECT_EQ(active(), notes.front() + "\n");
  EXPECT_FALSE(attention());
  other.Signal(SIGTERM);
  other.Wait();
}

}  // namespace
}  // namespace fernwick::testing
