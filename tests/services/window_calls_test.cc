// App windows calling a background service as "app:" callers: describe,
// the one question before the first invoke (deny, never, allow-file) and
// the answer kept, progress events before the reply, a window that loaded
// an unpinned outside script, and a core that cannot run services.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/apps/service_grants/row.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"
#include "tests/services/services_fixture.h"

namespace fernwick::testing {
namespace {

using WindowCalls = Services;

constexpr char kDescribe[] = R"({"power":"service:notes","method":"describe"})";
constexpr char kEcho[] = R"({"power":"service:notes","method":"invoke","args":{"op":"echo","args":{"text":"hi"}}})";
constexpr char kEchoByClick[] =
    R"({"power":"service:notes","method":"invoke","user":true,"args":{"op":"echo","args":{"text":"hi"}}})";

// An edit of a file made through a shared mapping of it: every read sees it
// at once, but the kernel tells file watches nothing of it (inotify(7))
// until the file is closed, here when the edit is let go. So the core's
// watch acts on it only then, whatever the machine's load. from and to are
// of the same length (a mapping cannot grow the file).
class UnwatchedEdit {
 public:
  UnwatchedEdit(const std::string& path, std::string_view from, std::string_view to) {
    const std::string text = base::ReadFile(path).value_or("");
    const size_t at = text.find(from);
    if (at == std::string::npos || from.size() != to.size()) return;
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    void* m = mmap(nullptr, text.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) return;
    map_ = static_cast<char*>(m);
    size_ = text.size();
    std::copy(to.begin(), to.end(), map_ + at);
  }
  ~UnwatchedEdit() { Release(); }
  UnwatchedEdit(const UnwatchedEdit&) = delete;
  UnwatchedEdit& operator=(const UnwatchedEdit&) = delete;
  bool Made() const { return map_ != nullptr; }
  void Release() {
    if (map_) munmap(map_, size_);
    if (fd_ >= 0) close(fd_);
    map_ = nullptr;
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  char* map_ = nullptr;
  size_t size_ = 0;
};

#define SKIP_WITHOUT_SERVICES()                         \
  if (std::string why = Missing(); !why.empty()) GTEST_SKIP() << why

TEST_F(WindowCalls, DescribeThenAskOnceAndKeepTheAnswer) {
  SKIP_WITHOUT_SERVICES();
  StartWithWindows();
  const std::string service = InstallService("docs/notes.html", ServicePage(false));
  const std::string caller = InstallCaller("board.html", CallerPage("Board"), {kDescribe, kEcho, kEchoByClick, kEcho});
  json::Value described = WaitReply("board.html", "p1.1");
  EXPECT_TRUE(described["ok"].BoolOr(false)) << json::WriteScript(described);
  EXPECT_EQ(json::WriteScript(described["value"]), R"({"name":"notes","ops":["crash","echo"],"summary":"Keeps notes."})");

  // The first invoke asks; deny refuses it and quiets the app's own calls.
  json::Value q = Answer("serviceCaller", "deny");
  ASSERT_FALSE(q.IsNull());
  EXPECT_EQ(json::WriteScript(q["answers"]), R"(["deny","never","allow-file"])") << json::WriteScript(q);
  EXPECT_EQ(q["detail"].StringOr(""), "Notes");
  EXPECT_EQ(WaitReply("board.html", "p1.2")["code"].StringOr(""), "caller_denied");
  // A click asks again; allow-file keeps the answer and the call goes on.
  ASSERT_FALSE(Answer("serviceCaller", "allow-file").IsNull());
  json::Value echoed = WaitReply("board.html", "p1.3");
  ASSERT_TRUE(echoed["ok"].BoolOr(false)) << json::WriteScript(echoed);
  EXPECT_EQ(echoed["value"]["text"].StringOr(""), "hi");
  EXPECT_EQ(json::WriteScript(echoed["value"]["caller"]),
            fmt::format(R"({{"kind":"app","label":"Board","origin":"app:{}"}})", caller));
  // The progress came as an event before the reply.
  bool progress_first = false;
  for (const json::Value& l : WindowLines("board.html")) {
    const json::Value& f = l["frame"];
    if (f["id"].StringOr("") != "p1.3") continue;
    if (f["type"].StringOr("") == "event") {
      EXPECT_EQ(f["name"].StringOr(""), "progress");
      EXPECT_EQ(json::WriteScript(f["data"]), R"({"half":true})");
      progress_first = true;
    }
    if (f["type"].StringOr("") == "reply") break;
  }
  EXPECT_TRUE(progress_first) << base::ReadFile(f_.home + "/callwindow-board.html.jsonl").value_or("");
  const std::string grants = base::ReadFile(f_.config_dir + "/services/grants.json").value_or("");
  EXPECT_TRUE(base::Contains(grants, fmt::format(R"("callerOrigin": "app:{}")", caller))) << grants;
  // Asked once: the next invoke goes through without a question.
  EXPECT_TRUE(WaitReply("board.html", "p1.4")["ok"].BoolOr(false));
  // The call's line is written off the call's thread, soon after.
  std::string activity;
  EXPECT_TRUE(Eventually([&] {
    activity = base::ReadFile(f_.config_dir + "/apps/" + service + "/activity.jsonl").value_or("");
    return base::Contains(activity, R"("kind":"service-call")");
  })) << activity;
  EXPECT_TRUE(base::Contains(activity, R"("kind":"grant")")) << activity;
}

TEST_F(WindowCalls, NeverRefusesEveryCallAndUnpinnedScriptsAreNamed) {
  SKIP_WITHOUT_SERVICES();
  StartWithWindows();
  InstallService("docs/notes.html", ServicePage(false));
  InstallCaller("board.html", CallerPage("Board"), {kEchoByClick, kDescribe});
  ASSERT_FALSE(Answer("serviceCaller", "never").IsNull());
  json::Value never = WaitReply("board.html", "p1.1");
  EXPECT_EQ(never["code"].StringOr(""), "never");
  EXPECT_EQ(never["message"].StringOr(""),
            "This page may never call this service. Remove the answer in Settings \u203a Apps to ask again.");
  EXPECT_EQ(WaitReply("board.html", "p1.2")["code"].StringOr(""), "never");

  const std::string cdn = "https://cdn.example.com/lib.js";
  InstallCaller("wall.html", CallerPage("Wall", "<script src=\"" + cdn + "\"></script>"), {kEchoByClick});
  json::Value unpinned = WaitReply("wall.html", "p1.1");
  EXPECT_EQ(unpinned["code"].StringOr(""), "unpinned_script") << json::WriteScript(unpinned);
  EXPECT_EQ(unpinned["url"].StringOr(""), cdn);
}

TEST_F(WindowCalls, WithoutARunnerTheInvokeSaysThisBuildCannotRunServices) {
  SKIP_WITHOUT_SERVICES();
  StartWithWindows(false);
  InstallService("docs/notes.html", ServicePage(false));
  InstallCaller("board.html", CallerPage("Board"), {kEchoByClick});
  ASSERT_FALSE(Answer("serviceCaller", "allow-file").IsNull());
  json::Value got = WaitReply("board.html", "p1.1");
  EXPECT_EQ(got["code"].StringOr(""), "service_not_installed");
  EXPECT_EQ(got["message"].StringOr(""), "This build cannot run background services.");
  EXPECT_TRUE(LogHas("Headless services: no service runner is installed"));
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

// A service's own power calls, made from an op a window invokes.
TEST_F(WindowCalls, AServicesPowerCallsMeetTheBridgeAsAWindowlessApp) {
  SKIP_WITHOUT_SERVICES();
  StartWithWindows();
  ASSERT_TRUE(base::Contains(PowerServicePage(), R"(service.op("power")")) << PowerServicePage();
  InstallService("docs/notes.html", PowerServicePage());
  auto power = [](const std::string& p, const std::string& method, const std::string& args = "{}") {
    return fmt::format(
        R"({{"power":"service:notes","method":"invoke","user":true,"args":{{"op":"power","args":{{"power":"{}","method":"{}","args":{}}}}}}})",
        p, method, args);
  };
  InstallCaller("board.html", CallerPage("Board"),
                {power("app", "focus"), power("files", "chooseFile"), power("clipboard", "saveFile"),
                 power("menu-bar", "remove"), power("data", "readDocument", R"({"path":"/etc/hostname"})")});
  ASSERT_FALSE(Answer("serviceCaller", "allow-file").IsNull());
  struct Case {
    std::string id, code, message;
  } cases[] = {
      {"p1.1", "unavailable", "Headless services cannot do this."},
      {"p1.2", "unavailable", "A headless service uses the folders its HTML file keeps, not a picker."},
      {"p1.3", "unavailable", "A headless service uses the folders its HTML file keeps, not a picker."},
      {"p1.4", "unavailable", "Headless services cannot do this."},
  };
  for (const Case& c : cases) {
    json::Value got = WaitReply("board.html", c.id);
    ASSERT_TRUE(got["ok"].BoolOr(false)) << json::WriteScript(got);
    EXPECT_EQ(got["value"]["code"].StringOr(""), c.code) << c.id << json::WriteScript(got);
    EXPECT_EQ(got["value"]["message"].StringOr(""), c.message) << c.id;
  }
  // "data" is "app", and readDocument reads the service's own file whatever
  // it names.
  json::Value read = WaitReply("board.html", "p1.5");
  ASSERT_TRUE(read["ok"].BoolOr(false)) << json::WriteScript(read);
  EXPECT_EQ(read["value"]["value"].StringOr(""), PowerServicePage()) << json::WriteScript(read);
}

}  // namespace
}  // namespace fernwick::testing


namespace fernwick::testing {
namespace {

// A service's notification is carried out by the core (the system's
// notifications: without a display here, their own refusal), and after a
// change of its file's code the next power call is answered by a bridge
// made for the new code.
TEST_F(WindowCalls, NotificationsAreTheCoresAndChangedCodeGetsANewBridge) {
  if (std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
  StartWithWindows();
  const std::string path = f_.home + "/docs/notes.html";
  const std::string page = base::ReplaceAll(PowerServicePage(), R"("window": "none",)",
                                            R"("window": "none", "can": ["notifications"],)");
  InstallService("docs/notes.html", page);
  auto power = [](const std::string& p, const std::string& method, const std::string& args) {
    return fmt::format(
        R"({{"power":"service:notes","method":"invoke","user":true,"args":{{"op":"power","args":{{"power":"{}","method":"{}","args":{}}}}}}})",
        p, method, args);
  };
  InstallCaller("board.html", CallerPage("Board"),
                {power("notifications", "show", R"({"title":"t","body":"b"})"), R"({"wait":"edited"})",
                 power("app", "focus", "{}")});
  ASSERT_FALSE(Answer("serviceCaller", "allow-file").IsNull());
  json::Value shown = WaitReply("board.html", "p1.1");
  ASSERT_TRUE(shown["ok"].BoolOr(false)) << json::WriteScript(shown);
  if (!shown["value"]["value"].IsNull() || shown["value"]["code"].IsNull()) {
    EXPECT_TRUE(shown["value"]["code"].IsNull()) << json::WriteScript(shown);  // shown: no display was needed
  } else {
    EXPECT_EQ(shown["value"]["code"].StringOr(""), "unavailable");
    EXPECT_TRUE(base::HasPrefix(shown["value"]["message"].StringOr(""), "platform: ")) << json::WriteScript(shown);
  }
  SaveThroughCore(path, base::ReplaceAll(page, "<body></body>", "<body><script>let changed = 1;</script></body>"));
  Put("edited", "");
  EXPECT_EQ(WaitReply("board.html", "p1.2")["value"]["message"].StringOr(""), "Headless services cannot do this.");
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

// A service with full access runs its commands as children of a worker of
// its own (the core's --app-worker, a child of the core), and what such a
// command left behind, even in a session of its own, ends with its run (the
// worker adopts it and sweeps it), at the latest with that worker.
TEST_F(WindowCalls, AServicesCommandsRunUnderItsOwnWorker) {
  if (std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
  StartWithWindows();
  const std::string page = base::ReplaceAll(PowerServicePage(), R"("window": "none",)",
                                            R"("window": "none", "can": ["full-access"],)");
  const std::string service = InstallService("docs/notes.html", page);
  auto run = [](const std::string& script) {
    return fmt::format(
        R"({{"power":"service:notes","method":"invoke","user":true,"args":{{"op":"power","args":{{"power":"full-access","method":"run","args":{{"command":"sh","args":["-c",{}]}}}}}}}})",
        json::WriteScript(json::Value(script)));
  };
  InstallCaller("board.html", CallerPage("Board"),
                {run("echo $PPID"), run("setsid sleep 300 </dev/null >/dev/null 2>&1 & echo $!")});
  ASSERT_FALSE(Answer("serviceCaller", "allow-file").IsNull());
  ASSERT_FALSE(Answer("appFullAccess", "allow").IsNull());
  json::Value ran = WaitReply("board.html", "p1.1");
  ASSERT_TRUE(ran["ok"].BoolOr(false)) << json::WriteScript(ran);
  ASSERT_EQ(ran["value"]["value"]["exitCode"].IntOr(-1), 0) << json::WriteScript(ran);
  const std::string worker = base::TrimSpace(ran["value"]["value"]["stdout"].StringOr(""));
  const std::string cmdline = base::ReadFile("/proc/" + worker + "/cmdline").value_or("");
  EXPECT_TRUE(base::Contains(cmdline, "--app-worker")) << worker << ": " << cmdline;
  const std::string stat = base::ReadFile("/proc/" + worker + "/stat").value_or("");
  const auto fields = base::Split(stat.substr(stat.rfind(')') + 2), " ");
  ASSERT_GT(fields.size(), 2u) << stat;
  EXPECT_EQ(fields[1], std::to_string(app_->pid())) << "the worker is a child of the core";

  json::Value left = WaitReply("board.html", "p1.2");
  const int stray = std::atoi(std::string(left["value"]["value"]["stdout"].StringOr("0")).c_str());
  ASSERT_GT(stray, 0) << json::WriteScript(left);
  ASSERT_EQ(Act("app.stopService", fmt::format(R"({{"id":"{}"}})", service)).status, 200);
  EXPECT_TRUE(Eventually([&] {
    const std::string st = base::ReadFile("/proc/" + std::to_string(stray) + "/stat").value_or("");
    return st.empty() || base::Contains(st, ") Z");
  })) << "the stray " << stray << " outlived the service's worker";
  ::kill(stray, SIGKILL);
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

// A power call of a service that waits (here a full-access run on its
// question, left unanswered) when the code of the service's file is edited
// ends with "host_gone" once the next power call finds the new code and gets
// a bridge of its own. The op makes both calls: it starts the run, then asks
// for a picker (refused at once, without a question) again and again until
// the run has settled, and answers how the run ended. The core's watch of
// the file stops the service for its new code too, but only after the
// file has been still for a while; the pickers meet the edit long before.
TEST_F(WindowCalls, ACodeEditBetweenTwoPowerCallsEndsTheWaitingOne) {
  if (std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
  StartWithWindows();
  std::string page = base::ReplaceAll(PowerServicePage(), R"("window": "none",)",
                                      R"("window": "none", "can": ["full-access"],)");
  page = base::ReplaceAll(page, R"("crash": {"label": "Crash"},)",
                          R"("crash": {"label": "Crash"}, "edited": {"label": "Edited"},)");
  page = base::ReplaceAll(page, "</script>\n</head>", R"(service.op("edited", async () => {
  let ended = null, pickers = 0;
  service.power("full-access", "run", {command: "true", args: []}).then(
    (v) => { ended = {value: v}; }, (e) => { ended = {code: e.code, message: e.message}; });
  while (ended === null) {
    try { await service.power("files", "chooseFile", {}); } catch (e) { pickers++; }
  }
  return Object.assign(ended, {pickers});
});
</script>
</head>)");
  page = base::ReplaceAll(page, "<body></body>", "<body><script>let edited = 0;</script></body>");
  ASSERT_TRUE(base::Contains(page, R"("edited": {"label")")) << page;
  ASSERT_TRUE(base::Contains(page, "let edited = 0;")) << page;
  InstallService("docs/notes.html", page);
  InstallCaller("board.html", CallerPage("Board"),
                {R"({"power":"service:notes","method":"invoke","user":true,"args":{"op":"edited","args":{}}})"});
  ASSERT_FALSE(Answer("serviceCaller", "allow-file").IsNull());
  // The run waits on its question while the pickers go on.
  ASSERT_FALSE(WaitRequest([](const json::Value& r) { return r["kind"].StringOr("") == "appFullAccess"; }).IsNull())
      << app_->Stderr();
  usleep(100000);
  for (const json::Value& l : WindowLines("board.html"))
    ASSERT_NE(l["frame"]["type"].StringOr(""), "reply") << "answered before the edit: " << json::WriteScript(l);
  // The edit changes the page's code, in one step. The next picker call
  // meets it; the core's file watch does not see it before the reply (an
  // edit it saw first would stop the service for its new code, and the run
  // would end "cancelled" with the runtime).
  UnwatchedEdit edit(f_.home + "/docs/notes.html", "let edited = 0;", "let edited = 1;");
  ASSERT_TRUE(edit.Made());
  json::Value ended = WaitReply("board.html", "p1.1");
  edit.Release();
  ASSERT_TRUE(ended["ok"].BoolOr(false)) << json::WriteScript(ended) << app_->Stderr();
  EXPECT_EQ(ended["value"]["code"].StringOr(""), "host_gone") << json::WriteScript(ended);
  EXPECT_EQ(ended["value"]["message"].StringOr(""), "The service stopped.");
  EXPECT_GT(ended["value"]["pickers"].IntOr(0), 1) << json::WriteScript(ended);
  // The old bridge's question went with it.
  EXPECT_TRUE(Eventually([&] {
    json::Value requests = Snapshot()["requests"];
    if (!requests.IsArray()) return true;
    for (const json::Value& r : requests.array()) {
      if (r["kind"].StringOr("") == "appFullAccess") return false;
    }
    return true;
  })) << json::WriteScript(Snapshot()["requests"]);
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

// A service whose file is not the person's own is never called.
TEST_F(WindowCalls, AServiceNotThePersonsOwnIsNotInstalledForCallers) {
  if (std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
  StartWithWindows();
  InstallService("docs/notes.html", ServicePage(false));
  TearDown();
  app_.reset();
  const std::string store_file = f_.config_dir + "/apps/installed-v2.json";
  std::string store = base::ReadFile(store_file).value_or("");
  ASSERT_TRUE(base::Contains(store, R"("owner": "yours")")) << store;
  ASSERT_TRUE(base::WriteFile(store_file, base::ReplaceAll(store, R"("owner": "yours")", R"("owner": "elsewhere")")));
  StartWithWindows();
  InstallCaller("board.html", CallerPage("Board"), {kEchoByClick, kDescribe});
  EXPECT_EQ(WaitReply("board.html", "p1.1")["code"].StringOr(""), "service_not_installed");
  EXPECT_EQ(WaitReply("board.html", "p1.2")["code"].StringOr(""), "service_not_installed");
  EXPECT_TRUE(Starts().empty());
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

// Whether the file at path has been still for more than 2 seconds: the
// core remembers what it read of a file only once it has.
bool Settled(const std::string& path) {
  struct stat st {};
  struct timespec now {};
  if (stat(path.c_str(), &st) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return ns(now) - ns(st.st_ctim) > 2'200'000'000 && ns(now) - ns(st.st_mtim) > 2'200'000'000;
}

// What calls look up and build is kept between them, and still each call
// sees at once a removed answer (it asks again) and an edit of the
// service's file that the core's watch has not heard of (an op the file no
// longer declares is unknown).
TEST_F(WindowCalls, EachCallSeesARemovedAnswerAndAnEditedServiceFileAtOnce) {
  SKIP_WITHOUT_SERVICES();
  StartWithWindows();
  const std::string service = InstallService("docs/notes.html", ServicePage(false));
  const std::string caller = InstallCaller(
      "board.html", CallerPage("Board"),
      {R"({"wait":"settled"})", kEchoByClick, kEcho, R"({"wait":"removed"})", kEcho, R"({"wait":"edited"})", kEcho});
  const std::string page = f_.home + "/docs/notes.html";
  ASSERT_TRUE(Eventually([&] { return Settled(page) && Settled(f_.home + "/docs/board.html"); }));
  Put("settled", "");
  ASSERT_FALSE(Answer("serviceCaller", "allow-file").IsNull());
  EXPECT_TRUE(WaitReply("board.html", "p1.1")["ok"].BoolOr(false));
  EXPECT_TRUE(WaitReply("board.html", "p1.2")["ok"].BoolOr(false));

  const std::string grants = f_.config_dir + "/services/grants.json";
  const std::string grant = svcgrants::IDFor(service, "app:" + caller);
  ASSERT_TRUE(base::Contains(base::ReadFile(grants).value_or(""), grant));
  ASSERT_EQ(Act("serviceGrant.remove", fmt::format(R"({{"id":"{}"}})", grant)).status, 200);
  ASSERT_TRUE(Eventually([&] { return !base::Contains(base::ReadFile(grants).value_or(""), grant); }));
  Put("removed", "");
  ASSERT_FALSE(Answer("serviceCaller", "never").IsNull());
  EXPECT_EQ(WaitReply("board.html", "p1.3")["code"].StringOr(""), "never");

  UnwatchedEdit edit(page, R"("echo": {"label")", R"("ekho": {"label")");
  ASSERT_TRUE(edit.Made());
  Put("edited", "");
  json::Value unknown = WaitReply("board.html", "p1.4");
  EXPECT_EQ(unknown["code"].StringOr(""), "unknown_op") << json::WriteScript(unknown);
}

TEST_F(WindowCalls, CallsOfSettledPagesAnswerAtOnceWithTheirProgressFirst) {
  // Once both pages are settled and the answer is kept, a call needs nothing
  // read or asked: the core answers it from the service's reader. Each reply
  // still comes after its own progress, and each call is logged.
  SKIP_WITHOUT_SERVICES();
  StartWithWindows();
  const std::string service = InstallService("docs/notes.html", ServicePage(false));
  InstallCaller("board.html", CallerPage("Board"), {R"({"wait":"settled"})", kEchoByClick, kEcho, kEcho, kEcho});
  ASSERT_TRUE(Eventually([&] { return Settled(f_.home + "/docs/notes.html") && Settled(f_.home + "/docs/board.html"); }));
  Put("settled", "");
  ASSERT_FALSE(Answer("serviceCaller", "allow-file").IsNull());
  for (const char* id : {"p1.1", "p1.2", "p1.3", "p1.4"}) {
    json::Value echoed = WaitReply("board.html", id);
    ASSERT_TRUE(echoed["ok"].BoolOr(false)) << id << " " << json::WriteScript(echoed);
    EXPECT_EQ(echoed["value"]["text"].StringOr(""), "hi") << id;
    std::vector<std::string> seen;
    for (const json::Value& l : WindowLines("board.html")) {
      const json::Value& f = l["frame"];
      if (f["id"].StringOr("") == id) seen.push_back(std::string(f["type"].StringOr("")) + " " + json::WriteScript(f["data"]));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{R"(event {"half":true})", "reply null"})) << id;
  }
  std::string activity;
  EXPECT_TRUE(Eventually([&] {
    activity = base::ReadFile(f_.config_dir + "/apps/" + service + "/activity.jsonl").value_or("");
    return base::Split(activity, R"("kind":"service-call")").size() == 5;
  })) << activity;
}

}  // namespace
}  // namespace fernwick::testing

#undef SKIP_WITHOUT_SERVICES
