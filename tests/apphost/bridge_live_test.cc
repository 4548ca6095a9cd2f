// The page bridge of a real app window (LiveAppBridge): a real core under
// the desktop app's channel (--shell-stdin, its questions answered through
// request.answer) opens installed apps under Xvfb, and the page calls its
// powers through window.webkit.messageHandlers.wisp.postMessage, driven
// over the web engine's remote debugging: the core's answers, the bridge's
// own refusals, cancels, reloads, events and pushes, the large args a page
// posts under a ticket of their call, and the window's own worker process.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/apphost/bridge_run.h"
#include "tests/host/login_agents.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

class LiveAppBridge : public ::testing::Test, public BridgeRun {
 protected:
  void SetUp() override {
    if (!run_.skip.empty()) GTEST_SKIP() << run_.skip;
  }
};

constexpr char kAppUse[] = R"({id:"a",power:"app",method:"use",args:{}})";

TEST_F(LiveAppBridge, AnOwnAppsCallsAreAnsweredByTheCore) {
  ASSERT_TRUE(Open(Own(), BridgePage(R"(["files","full-access"])"))) << Log();
  EXPECT_EQ(Text(Call(kAppUse)),
            Norm(R"({"ok":true,"value":{"document":{"id":"document","name":"notes.html"},"platform":"linux"}})"))
      << Log();
  // The served token reached the core with the page: its code is known.
  EXPECT_EQ(Text(Call(R"({id:"f",power:"files",method:"use",args:{}})")), Norm(R"({"ok":true,"value":{}})")) << Log();
  // A list for args is sent as an empty object.
  EXPECT_TRUE(Call(R"({id:"l",power:"app",method:"use",args:[1,2]})")["ok"].BoolOr(false));

  struct Case {
    const char* name;
    std::string message, code;
  } refusals[] = {
      {"an id of 25", fmt::format(R"({{id:"{}",power:"app",method:"use"}})", std::string(25, 'a')), "invalid"},
      {"an empty id", R"({id:"",power:"app",method:"use"})", "invalid"},
      {"an id with a full stop", R"({id:"a.b",power:"app",method:"use"})", "invalid"},
      {"a service of two letters", R"({id:"s",power:"service:ab",method:"use"})", "invalid"},
      {"no method", R"({id:"m",power:"app"})", "invalid"},
      {"not an object", R"("app.use")", "invalid"},
      {"args with a date", R"({id:"d",power:"app",method:"use",args:{at:new Date()}})", "invalid"},
      {"args with NaN", R"({id:"n",power:"app",method:"use",args:{n:NaN}})", "invalid"},
      {"args of 1,048,577 bytes", R"({id:"big",power:"app",method:"use",args:{text:"x".repeat(1048577 - 11)}})",
       "too_large"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(Call(c.message)), Norm(fmt::format(R"({{"ok":false,"code":"{}"}})", c.code)));
  }
  // The limit itself passes, and writeText of any power has a larger one.
  EXPECT_TRUE(Call(R"({id:"edge",power:"app",method:"use",args:{text:"x".repeat(1048576 - 11)}})")["ok"].BoolOr(false));
  EXPECT_NE(Call(R"({id:"w",power:"files",method:"writeText",args:{text:"x".repeat(1048577 - 11)}})")["code"].StringOr(""),
            "too_large");

  // A full-access run waits on its question: a second call with its id is
  // "invalid"; its cancel is answered at once and the run ends "stopped".
  Begin("a", R"({id:"a",power:"full-access",method:"run",args:{command:"/bin/echo",args:["hi"]}})");
  ASSERT_FALSE(Question("appFullAccess").IsNull()) << Log();
  EXPECT_EQ(Text(Call(R"({id:"a",power:"app",method:"use"})")), Norm(R"({"ok":false,"code":"invalid"})"));
  EXPECT_EQ(Text(Call(R"({cancel:"a"})")), Norm(R"({"ok":true})"));
  EXPECT_EQ(Ended("a")["code"].StringOr(""), "stopped") << Text(Ended("a"));
  // After its end the id may be used again.
  EXPECT_TRUE(Call(kAppUse)["ok"].BoolOr(false));
  EXPECT_EQ(Text(Call(R"({cancel:"nothing"})")), Norm(R"({"ok":true})"));
}

// A post to the app's address (its origin) as the test makes it, from the
// page of origin (by default the app's own): the answer's status and code.
std::pair<int, std::string> PostUpload(int port, const std::string& address, const std::string& ticket,
                                       const std::string& origin = "") {
  http::PlainRequest req;
  req.method = "POST";
  req.port = port;
  req.target = "/_/window-upload";
  req.header.Set("Host", address.substr(address.find("//") + 2));
  req.header.Set("Origin", origin.empty() ? address : origin);
  req.header.Set("X-Wisp-Upload", ticket);
  req.body = R"({"handle":"h","text":"placed"})";
  req.timeout = std::chrono::milliseconds(30000);
  auto answer = http::PlainClient().Fetch(req, 1 << 20);
  if (!answer) return {0, answer.error().message()};
  auto body = json::Read(answer->body);
  return {answer->status, body ? std::string((*body)["code"].StringOr("")) : answer->body};
}

// Args of more than 256 KiB go by a post of the page under a one-use ticket
// of their call: the file gets exactly the bytes written, and a post with a
// wrong ticket, from another origin, with a ticket used already or with one
// that expired places nothing.
TEST_F(LiveAppBridge, LargeArgsGoByAOneUseTicketOfTheirCall) {
  ASSERT_TRUE(Open(Own(), BridgePage(R"(["files"])"))) << Log();
  const std::string written = run_.f.home + "/written/big.txt";
  fs::create_directories(run_.f.home + "/written");
  // The chooser: a stand-in that names the file.
  const std::string zenity = run_.f.root + "/stand-ins/zenity";
  ASSERT_TRUE(base::WriteFile(zenity, "#!/bin/sh\necho '" + written + "'\n"));
  fs::permissions(zenity, fs::perms::owner_all);
  const json::Value picked = Call(R"({id:"p",power:"files",method:"saveFile",args:{suggestedName:"big.txt"}})");
  ASSERT_TRUE(picked["ok"].BoolOr(false)) << Text(picked) << Log();
  ASSERT_TRUE(page_->Evaluate(fmt::format("(window.handle = {}, true)", json::Quoted(picked["value"]["id"].StringOr(""))))
                  .BoolOr(false));
  auto write = [](const std::string& id, const std::string& text) {
    return fmt::format(R"({{id:"{}",power:"files",method:"writeText",args:{{handle,text:{}}}}})", id, text);
  };

  struct Case {
    const char* name;
    std::string text;   // a script expression
    std::string bytes;  // what the file then holds
  };
  std::string mixed;
  for (int i = 0; i < 40000; ++i) mixed += "a\"b\\c\n\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80 ";
  std::string hex;
  for (int i = 0; i < 1048576; ++i) hex += "0123456789abcdef";
  const Case cases[] = {
      {"16 MiB of plain text, the most a write takes", "'0123456789abcdef'.repeat(1048576)", hex},
      {"quotes, backslashes, line feeds and text beyond ASCII", R"('a"b\\c\n\u00e9\u4e2d\ud83d\ude00 '.repeat(40000))",
       mixed},
      {"a small write, over the channel", "'small'", "small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value r = Call(write("w", c.text));
    ASSERT_TRUE(r["ok"].BoolOr(false)) << Text(r) << Log();
    const std::string got = base::ReadFile(written).value_or("(none)");
    EXPECT_EQ(got.size(), c.bytes.size());
    EXPECT_TRUE(got == c.bytes);
  }
  // Two at once: the window sends them one after the other, both go.
  EXPECT_TRUE(page_->Evaluate("Promise.all(['p', 'q'].map(c => window.webkit.messageHandlers.wisp.postMessage("
                              "{id: c, power: 'files', method: 'writeText', args: {handle, text: c.repeat(300000)}})))"
                              ".then(r => r.every(x => x.ok))")
                  .BoolOr(false));
  EXPECT_EQ(base::ReadFile(written).value_or(""), std::string(300000, 'q'));
  // More than the call may carry is refused as over the channel.
  EXPECT_EQ(Call(write("w", "'x'.repeat(20 * 1048576)"))["code"].StringOr(""), "too_large");

  // The page's post waits in the engine while the test tries its ticket.
  const std::string origin(page_->Evaluate("location.origin").StringOr(""));
  ASSERT_FALSE(origin.empty());
  ASSERT_FALSE(page_->Answer(page_->Send("Fetch.enable", R"({"patterns":[{"urlPattern":"*/_/window-upload"}]})"))
                   .IsNull());
  auto held = [&](const std::string& name, const std::string& text) {
    Begin(name, write(name, "'" + text + "'.repeat(300000)"));
    const json::Value paused = page_->Event("Fetch.requestPaused");
    return std::make_pair(std::string(paused["requestId"].StringOr("")),
                          std::string(paused["request"]["headers"]["X-Wisp-Upload"].StringOr("")));
  };
  auto let_go = [&](const std::string& request) {
    EXPECT_FALSE(page_->Answer(page_->Send("Fetch.continueRequest", fmt::format(R"({{"requestId":{}}})",
                                                                                  json::Quoted(request))))
                     .IsNull());
  };
  const auto [request, ticket] = held("held", "y");
  ASSERT_EQ(ticket.size(), 32u);
  std::string wrong = ticket;
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  EXPECT_EQ(PostUpload(run_.port, origin, wrong), std::make_pair(403, std::string("permission_denied")));
  EXPECT_EQ(PostUpload(run_.port, origin, ticket, "http://other.localhost:" + std::to_string(run_.port)),
            std::make_pair(403, std::string("permission_denied")));
  // Neither took the ticket: the page's own post goes through.
  let_go(request);
  EXPECT_TRUE(Ended("held")["ok"].BoolOr(false)) << Text(Ended("held"));
  EXPECT_EQ(base::ReadFile(written).value_or(""), std::string(300000, 'y'));
  // Used once, it places nothing.
  EXPECT_EQ(PostUpload(run_.port, origin, ticket), std::make_pair(403, std::string("permission_denied")));
  EXPECT_EQ(base::ReadFile(written).value_or(""), std::string(300000, 'y'));

  // A ticket whose 10 seconds have passed before its post.
  const auto [late, late_ticket] = held("late", "z");
  ASSERT_EQ(late_ticket.size(), 32u);
  std::this_thread::sleep_for(seconds(11));
  let_go(late);
  const json::Value expired = Ended("late");
  EXPECT_EQ(expired["code"].StringOr(""), "permission_denied") << Text(expired);
  EXPECT_NE(expired["message"].StringOr("").find("expired"), std::string_view::npos) << Text(expired);
  EXPECT_EQ(base::ReadFile(written).value_or(""), std::string(300000, 'y'));
  // The window holds no upload any more: the next one goes through.
  const auto [next, next_ticket] = held("next", "n");
  EXPECT_NE(next_ticket, late_ticket);
  let_go(next);
  EXPECT_TRUE(Ended("next")["ok"].BoolOr(false)) << Text(Ended("next"));
  EXPECT_EQ(base::ReadFile(written).value_or(""), std::string(300000, 'n'));
}

TEST_F(LiveAppBridge, FramesAreRefusedEvenOfTheSameOrigin) {
  ASSERT_TRUE(Open(Own(), BridgePage("[]"))) << Log();
  const std::string frame_script =
      "<script>window.webkit.messageHandlers.wisp.postMessage({id:\\'f\\',power:\\'app\\',method:\\'use\\'})"
      ".then(r => parent.postMessage({frame: NAME, reply: r}, \\'*\\'))<\\/script>";
  auto add = [&](const std::string& name, const std::string& sandbox) {
    std::string script = frame_script;
    script.replace(script.find("NAME"), 4, "\\'" + name + "\\'");
    EXPECT_TRUE(page_->Evaluate(fmt::format("(() => {{ const f = document.createElement('iframe'); {} f.srcdoc = '{}';"
                                            " document.body.appendChild(f); return true }})()",
                                            sandbox, script))
                    .BoolOr(false));
  };
  add("same", "");
  add("other", "f.sandbox = 'allow-scripts';");
  for (const char* name : {"same", "other"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Until(fmt::format("framed['{}']", name))) << Log();
    EXPECT_EQ(Text(page_->Evaluate(fmt::format("framed['{}']", name))), Norm(R"({"ok":false,"code":"permission_denied"})"));
  }
  // The top page itself still goes ahead.
  EXPECT_TRUE(Call(kAppUse)["ok"].BoolOr(false));
}

constexpr char kEcho[] = R"({id:"ID",power:"full-access",method:"run",args:{command:"/bin/echo",args:["hi"]}})";

std::string Echo(const std::string& id) {
  std::string m = kEcho;
  m.replace(m.find("ID"), 2, id);
  return m;
}

// The worker processes of the windows of home: children of a window, run
// as "<core> --app-worker" with that home.
std::vector<int> Workers(const std::string& home) {
  std::vector<int> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is looked at.
    const std::string cmd = base::ReadFile(entry.path().string() + "/cmdline").value_or("");
    if (!cmd.ends_with(std::string("\0--app-worker\0", 14))) continue;
    const std::string environ = base::ReadFile(entry.path().string() + "/environ").value_or("");
    if (environ.find(std::string("\0HOME=", 6) + home + std::string("\0", 1)) == std::string::npos &&
        !environ.starts_with("HOME=" + home + std::string("\0", 1)))
      continue;
    const std::string stat = base::ReadFile(entry.path().string() + "/stat").value_or("");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    const int parent = std::atoi(stat.c_str() + close + 4);
    if (base::ReadFile("/proc/" + std::to_string(parent) + "/cmdline").value_or("").find("fernwick-pageapp") ==
        std::string::npos)
      continue;
    out.push_back(std::stoi(name));
  }
  return out;
}

TEST_F(LiveAppBridge, TheWindowsOwnWorkerRunsFullAccessAndComesBackAfterAKill) {
  ASSERT_TRUE(Open(Own(), BridgePage(R"(["full-access"])"))) << Log();
  Begin("a", Echo("a"));
  const json::Value q = Question("appFullAccess");
  ASSERT_FALSE(q.IsNull()) << Log();
  ASSERT_FALSE(q["typed"].BoolOr(false)) << Text(q);
  ASSERT_TRUE(Answer("appFullAccess", "allow"));
  const json::Value ran = Ended("a");
  EXPECT_EQ(ran["value"]["stdout"].StringOr(""), "hi\n") << Text(ran) << Log();

  std::vector<int> workers = Workers(run_.f.home);
  ASSERT_EQ(workers.size(), 1u);
  const std::string proc = "/proc/" + std::to_string(workers[0]);
  EXPECT_EQ(Slurp(proc + "/cmdline"), run_.f.Program() + std::string("\0--app-worker\0", 14));
  EXPECT_EQ(fs::read_symlink(proc + "/cwd"), "/");
  std::vector<std::string> names;
  const std::string environ = Slurp(proc + "/environ");
  for (size_t at = 0; at < environ.size();) {
    const size_t end = environ.find('\0', at);
    const std::string entry = environ.substr(at, end - at);
    names.push_back(entry.substr(0, entry.find('=')));
    if (entry.starts_with("PATH=")) {
      EXPECT_EQ(entry, "PATH=/usr/bin:/bin:/usr/sbin:/sbin");
    }
    if (entry.starts_with("HOME=")) {
      EXPECT_EQ(entry, "HOME=" + run_.f.home);
    }
    at = end + 1;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"HOME", "PATH", "TMPDIR"}));

  // Killed from outside, it is reported gone; the next run starts another.
  const int killed = workers[0];
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  auto alive = [&] {
    const std::vector<int> now = Workers(run_.f.home);
    return std::find(now.begin(), now.end(), killed) != now.end();
  };
  ASSERT_TRUE(Eventually([&] { return !alive(); }, seconds(60)));
  const json::Value again = Call(Echo("b"));
  EXPECT_EQ(again["value"]["stdout"].StringOr(""), "hi\n") << Text(again) << Log();
  workers = Workers(run_.f.home);
  ASSERT_EQ(workers.size(), 1u);
  EXPECT_NE(workers[0], killed);
}

TEST_F(LiveAppBridge, AReloadEndsTheCallsInFlightAndTheNextLoadGoesOn) {
  ASSERT_TRUE(Open(Own(), BridgePage(R"(["full-access"])"))) << Log();
  // Eight runs wait on their question: a ninth call is "busy".
  for (int i = 1; i <= 8; i++) Begin(fmt::format("r{}", i), Echo(fmt::format("r{}", i)));
  ASSERT_FALSE(Question("appFullAccess").IsNull()) << Log();
  EXPECT_EQ(Text(Call(kAppUse)), Norm(R"({"ok":false,"code":"busy"})"));
  // Marks the old load, so that the test goes on only in the new one (the
  // reload may not have begun when the page is found again).
  ASSERT_TRUE(page_->Evaluate("window.oldLoad = true").BoolOr(false));
  ASSERT_GT(page_->Send("Page.reload", R"({"ignoreCache":false})"), 0);
  page_.reset();
  ASSERT_TRUE(Connect()) << Log();
  ASSERT_TRUE(Until("window.oldLoad !== true && typeof begin === 'function'")) << Log();
  // The old load's calls ended with it.
  EXPECT_TRUE(Call(kAppUse)["ok"].BoolOr(false)) << Log();
  // The new load's run goes ahead once allowed; of the old load's runs the
  // page hears nothing.
  // The person's click asks again (the question that went with the old
  // load counts as put off for what the page asks by itself).
  ASSERT_TRUE(run_.Click("^Notes$", 400, 300));
  Begin("n", Echo("n"));
  // Whether the person is asked again is the core's affair: a question
  // that comes is allowed.
  auto asked = [&] {
    const json::Value snap = Snapshot();
    for (const json::Value& r : snap["requests"].array())
      if (r["kind"].StringOr("") == "appFullAccess") return true;
    return false;
  };
  ASSERT_TRUE(Eventually([&] { return page_->Evaluate("replies.n != null").BoolOr(false) || asked(); }, seconds(60)));
  if (asked()) {
    ASSERT_TRUE(Answer("appFullAccess", "allow")) << Log();
  }
  EXPECT_EQ(Ended("n")["value"]["stdout"].StringOr(""), "hi\n") << Log();
  EXPECT_EQ(Text(page_->Evaluate("Object.keys(replies)")), Norm(R"(["n"])"));
}

TEST_F(LiveAppBridge, AnAskStreamsItsTextAsEventsBeforeItsReply) {
  const std::string bin = PutAgentsOnLoginPath(run_.f, {"claude"});
  fs::remove(bin + "/claude");
  for (const char* name : {"claude", "fake_agent.py", "fake_aitools.py", "fake_relay.py", "fake_common.py"})
    fs::copy_file(std::string(FW_SOURCE_DIR) + "/tests/fake_agents/" + name, bin + "/" + name);
  run_.f.extra_env["MOCK_MODEL"] = "1";
  ASSERT_TRUE(Open(Own(), BridgePage(R"(["ai"])"))) << Log();
  Begin("q", R"({id:"q",power:"ai",method:"ask",args:{prompt:"what is a ledger?"}})");
  const json::Value asked = Ended("q");
  ASSERT_TRUE(asked["ok"].BoolOr(false)) << Text(asked) << Log();
  const json::Value events = page_->Evaluate("events");
  ASSERT_TRUE(events.IsArray());
  ASSERT_GT(events.size(), 1u) << Text(events);
  std::string all;
  for (const json::Value& e : events.array()) {
    EXPECT_EQ(Text(e), Norm(fmt::format(R"({{"kind":"event","id":"q","name":"text","data":{}}})",
                                        json::Quoted(e["data"].StringOr("")))));
    all += e["data"].StringOr("");
  }
  EXPECT_EQ(all, asked["value"]["text"].StringOr("?"));
  // The events came before the reply: the page saw them all once it ended.
  EXPECT_EQ(page_->Evaluate("events.length").IntOr(0), static_cast<int64_t>(events.size()));

}

TEST_F(LiveAppBridge, NeverOnShortcutsRevokesThemAndANinthWaitingCallIsBusy) {
  ASSERT_TRUE(Open(Elsewhere(), BridgePage(R"(["clipboard","shortcuts"])"))) << Log();
  // A click in the page first: the question is asked for the person's own
  // request.
  ASSERT_TRUE(run_.Click("^Tally$", 400, 300));
  Begin("k", R"({id:"k",power:"shortcuts",method:"register",args:{accelerator:"Ctrl+Shift+K"}})");
  ASSERT_TRUE(Answer("appPower", "never")) << Text(page_->Evaluate("replies.k")) << Log();
  EXPECT_EQ(Ended("k")["code"].StringOr(""), "never");
  ASSERT_TRUE(Until("events.length > 0"));
  EXPECT_EQ(Text(page_->Evaluate("events")), Norm(R"([{"kind":"revoke","powers":["shortcuts"]}])"));

  // Eight calls wait on their question; the ninth is "busy".
  for (int i = 1; i <= 7; i++)
    Begin(fmt::format("c{}", i), fmt::format(R"({{id:"c{}",power:"clipboard",method:"readText"}})", i));
  ASSERT_FALSE(Question("appPower").IsNull()) << Log();
  Begin("c8", R"({id:"c8",power:"clipboard",method:"readText"})");
  EXPECT_EQ(Text(Call(R"({id:"c9",power:"clipboard",method:"readText"})")), Norm(R"({"ok":false,"code":"busy"})"));
  // The eighth was taken: it waits with the others.
  EXPECT_TRUE(page_->Evaluate("replies.c8 === null").BoolOr(false));
}

}  // namespace
}  // namespace fernwick::testing
