// Commands run by a page in a browser tab, against the running core under
// a stand-in desktop app: the page is a plain HTTP client that sends the
// page's Document-URL and the save token of its load.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/xattr.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "core/carried/app_scripts/script_cache.h"
#include "tests/shelleffects/effects_fixture.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kInvalid =
    R"({"ok":false,"code":"invalid","message":"The call's arguments or handle are invalid, so check the parameter types, lengths, and handle ID passed to WispJS."})";

const std::string kToolsPage = "<!doctype html><html><head><title>Tools</title></head><body>tools</body></html>\n";

// The parent process id of pid (0 when gone).
int ParentOf(int pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string all((std::istreambuf_iterator<char>(in)), {});
  auto close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(all.substr(close + 2));
  std::string state;
  int ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

std::string CmdlineOf(int pid) {
  std::ifstream in(fmt::format("/proc/{}/cmdline", pid));
  std::string all((std::istreambuf_iterator<char>(in)), {});
  for (char& c : all)
    if (c == '\0') c = ' ';
  return all;
}

// A connection to the core on 127.0.0.1 that has sent request, with the
// receive buffer given (0: the system's); -1 when it could not.
int SendOn(int port, const std::string& request, int rcvbuf = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads fd onto out until out holds text (true), or the stream ends or stays
// quiet for quiet_ms first (false).
bool ReadOnto(int fd, std::string& out, std::string_view text, int quiet_ms) {
  size_t from = 0;
  char buf[65536];
  while (out.find(text, from) == std::string::npos) {
    from = out.size() > text.size() ? out.size() - text.size() : 0;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Marks path as downloaded from origin; false where the file system keeps
// no user attributes.
bool MarkDownloaded(const std::string& path, const std::string& origin) {
  return setxattr(path.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) == 0;
}

class PageCommands : public ShellEffects {
 protected:
  void OpenPage(const std::string& rel, const std::string& origin = "", const std::string& markup = kToolsPage) {
    page_ = Put(rel, markup);
    if (!origin.empty() && !MarkDownloaded(page_, origin)) {
      skip_ = "this file system keeps no user attributes";
      return;
    }
    std::string url = Open(page_);
    host_ = url.substr(7, url.find('/', 7) - 7);
    url_ = url;
    RawAnswer page = Page(host_, url.substr(7 + host_.size()));
    ASSERT_EQ(page.status, 200) << page.body;
    token_ = TokenOf(page.body);
    ASSERT_FALSE(token_.empty()) << page.body;
  }
  RawAnswer CallRaw(const std::string& body, const std::string& extra) {
    return ParseAnswer(RawExchange(
        app_->port, "POST /_/page-call/" + token_ + " HTTP/1.1\r\nHost: " + host_ +
                        "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nOrigin: http://" + host_ +
                        "\r\nContent-Type: application/json\r\n" + extra +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        60000));
  }
  RawAnswer Call(const std::string& body) { return CallRaw(body, "Document-URL: " + url_ + "\r\n"); }
  std::string Run(const std::string& id, const std::string& script) {
    return Call(fmt::format(R"({{"method":"run","args":{{"id":"{}","command":"sh","args":["-c","{}"]}}}})", id,
                            script))
        .body;
  }
  std::string Result(const std::string& id) {
    return Call(fmt::format(R"({{"method":"result","args":{{"run":"{}"}}}})", id)).body;
  }
  // The final result of a run (waits while it is running, at most bound).
  std::string Final(const std::string& id, std::chrono::seconds bound = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
      std::string r = Result(id);
      if (r != R"({"ok":false,"code":"running"})" || std::chrono::steady_clock::now() >= until) return r;
      usleep(50000);
    }
  }
  // The pending questions of a kind (the page-commands question unless named).
  std::vector<json::Value> Asked(const std::string& kind = "appFullAccess") {
    std::vector<json::Value> out;
    json::Value snap = JSON(app_->Call("GET", "/shell/v1/snapshot").body);
    if (!snap["requests"].IsArray()) return out;
    for (const json::Value& r : snap["requests"].array())
      if (r["kind"].StringOr("") == kind) out.push_back(r);
    return out;
  }
  json::Value WaitAsked(const std::string& kind = "appFullAccess") {
    json::Value q;
    Eventually([&] {
      auto asked = Asked(kind);
      if (!asked.empty()) q = asked[0];
      return !asked.empty();
    });
    return q;
  }
  RawAnswer Answer(const json::Value& q, const std::string& answer, const std::string& text = "") {
    return Act("request.answer", fmt::format(R"({{"id":"{}","revision":{},"answer":"{}"{}}})", q["id"].StringOr(""),
                                             q["revision"].IntOr(0), answer,
                                             text.empty() ? "" : fmt::format(R"(,"text":"{}")", text)));
  }
  // Runs script as id while answering the question with answer.
  std::string RunAnswered(const std::string& id, const std::string& script, const std::string& answer,
                          const std::string& text = "") {
    auto run = std::async(std::launch::async, [&] { return Run(id, script); });
    json::Value q = WaitAsked();
    EXPECT_TRUE(q.IsObject()) << app_->Stderr();
    if (q.IsObject()) {
      EXPECT_EQ(q["kind"].StringOr(""), "appFullAccess");
      EXPECT_EQ(Answer(q, answer, text).status, 200);
    }
    return run.get();
  }
  std::string EventsRequest() {
    return "GET /_/page-events/" + token_ + " HTTP/1.1\r\nHost: " + host_ +
           "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nDocument-URL: " + url_ + "\r\n\r\n";
  }
  // A tab's event stream, read until it ends or has been quiet for quiet_ms.
  std::future<std::string> Tab(int quiet_ms) {
    return std::async(std::launch::async, [this, quiet_ms] { return RawExchange(app_->port, EventsRequest(), quiet_ms); });
  }
  json::Value Snapshot() { return JSON(app_->Call("GET", "/shell/v1/snapshot").body); }

  std::string page_, host_, url_, token_, skip_;
};

TEST_F(PageCommands, CallsThatAreRefusedBeforeAnyQuestion) {
  Start();
  OpenPage("tools/tools.html");
  RawAnswer bad = Call("not json");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.header["content-type"], "application/json");
  EXPECT_EQ(bad.header["cache-control"], "no-store");
  EXPECT_EQ(bad.body, kInvalid);
  RawAnswer unknown = Call(R"({"method":"format","args":{}})");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, kInvalid);
  EXPECT_EQ(CallRaw(R"({"method":"running"})", "").status, 403) << "no Document-URL";
  RawAnswer window = CallRaw(R"({"method":"running"})", "Document-URL: " + url_ + "\r\nUser-Agent: FernwickApp/1\r\n");
  EXPECT_EQ(window.status, 404);
  EXPECT_NE(window.body.find("This action is not available."), std::string::npos) << window.body;
  for (const char* id : {"ABCDEF0123456789", "00112233445566a", "00112233445566aag"}) {
    EXPECT_EQ(Run(id, "echo hi"), kInvalid) << id;
  }
  EXPECT_EQ(Call(R"({"method":"run","args":{"id":"00112233445566aa","command":7}})").body, kInvalid);
  EXPECT_TRUE(Asked().empty());
  EXPECT_EQ(Call(R"({"method":"running"})").body, R"({"ok":true,"value":[]})");
  EXPECT_EQ(Result("00112233445566aa"), kInvalid);
}

TEST_F(PageCommands, AnAllowedPageRunsInItsOwnWorkerAndEveryTabHearsIt) {
  Start();
  OpenPage("tools/tools.html");
  auto tab = Tab(4000);
  std::string first = RunAnswered("00112233445566aa", "echo hi", "allow");
  json::Value started = JSON(first);
  ASSERT_TRUE(started["ok"].BoolOr(false)) << first;
  EXPECT_EQ(started["value"]["run"].StringOr(""), "00112233445566aa");
  EXPECT_GT(started["value"]["pid"].IntOr(0), 0) << first;
  EXPECT_EQ(Final("00112233445566aa"),
            R"({"ok":true,"value":{"exitCode":0,"stdout":"hi\n","stderr":"","end":"exited"}})");
  EXPECT_EQ(Run("00112233445566aa", "echo again"), kInvalid) << "the id is kept for 300 s";
  const std::string stream = tab.get();
  EXPECT_NE(stream.find("application/x-ndjson"), std::string::npos) << stream;
  EXPECT_NE(stream.find("X-Content-Type-Options: nosniff"), std::string::npos) << stream;
  const size_t hello = stream.find(R"({"type":"hello"})");
  const size_t out = stream.find(R"({"type":"stdout","run":"00112233445566aa","data":"hi\n"})");
  const size_t exit = stream.find(R"({"type":"exit","run":"00112233445566aa","exitCode":0,"end":"exited"})");
  EXPECT_NE(hello, std::string::npos) << stream;
  EXPECT_NE(out, std::string::npos) << stream;
  EXPECT_NE(exit, std::string::npos) << stream;
  EXPECT_LT(hello, out);
  EXPECT_LT(out, exit);

  // The row answers the next run without a question; the command is a child
  // of the page's worker, not of the core.
  json::Value slow = JSON(Run("00112233445566ab", "sleep 30"));
  ASSERT_TRUE(slow["ok"].BoolOr(false)) << slow["code"].StringOr("");
  const int pid = static_cast<int>(slow["value"]["pid"].IntOr(0));
  const int worker = ParentOf(pid);
  EXPECT_NE(worker, 0);
  EXPECT_NE(CmdlineOf(worker).find("--page-worker"), std::string::npos) << CmdlineOf(worker);
  EXPECT_EQ(Result("00112233445566ab"), R"({"ok":false,"code":"running"})");
  json::Value running = JSON(Call(R"({"method":"running"})").body);
  ASSERT_EQ(running["value"].array().size(), 1u);
  EXPECT_EQ(running["value"][0]["command"].StringOr(""), "sh -c 'sleep 30'");

  // Fifteen more live runs fill the page; the seventeenth is busy.
  for (int i = 0; i < 15; i++) {
    json::Value r = JSON(Run(fmt::format("10000000000000{:02x}", i), "sleep 30"));
    ASSERT_TRUE(r["ok"].BoolOr(false)) << i;
  }
  EXPECT_EQ(JSON(Run("2000000000000000", "sleep 30"))["code"].StringOr(""), "busy");

  // The shell's stop ends one run; page.revoke ends the rest and the row.
  json::Value snap = Snapshot();
  ASSERT_TRUE(snap["pageGrants"].IsArray()) << "no page grants in the snapshot";
  ASSERT_EQ(snap["pageGrants"].array().size(), 1u);
  const std::string grant = std::string(snap["pageGrants"][0]["id"].StringOr(""));
  EXPECT_EQ(snap["pageGrants"][0]["answer"].StringOr(""), "allow");
  EXPECT_EQ(Act("app.stop", fmt::format(R"({{"id":"{}","run":"00112233445566ab"}})", grant)).status, 200);
  EXPECT_EQ(JSON(Final("00112233445566ab"))["value"]["end"].StringOr(""), "stopped");
  EXPECT_EQ(ParentOf(pid), 0) << "the command is gone";
  EXPECT_EQ(Act("page.revoke", fmt::format(R"({{"id":"{}"}})", grant)).status, 200);
  EXPECT_EQ(JSON(Final("1000000000000000"))["value"]["end"].StringOr(""), "revoked");
  EXPECT_TRUE(Snapshot()["pageGrants"].array().empty());
  // Without a row the next run asks again.
  std::string again = RunAnswered("3000000000000000", "echo ok", "deny");
  EXPECT_EQ(JSON(again)["code"].StringOr(""), "dismissed");
  EXPECT_EQ(JSON(Run("3000000000000001", "echo ok"))["code"].StringOr(""), "dismissed");
  EXPECT_TRUE(Asked().empty()) << "quiet for a minute after a denial";
}

// A worker that never answers the kill (here stopped): the run is given up
// on after ten seconds and still ends for the reason it was killed.
TEST_F(PageCommands, ARunWhoseWorkerNeverAnswersTheKillEndsForWhatKilledIt) {
  Start();
  OpenPage("tools/tools.html");
  json::Value slow = JSON(RunAnswered("00112233445566ac", "sleep 30", "allow"));
  ASSERT_TRUE(slow["ok"].BoolOr(false)) << slow["code"].StringOr("");
  const int worker = ParentOf(static_cast<int>(slow["value"]["pid"].IntOr(0)));
  ASSERT_NE(CmdlineOf(worker).find("--page-worker"), std::string::npos) << CmdlineOf(worker);
  ASSERT_EQ(::kill(worker, SIGSTOP), 0);
  json::Value snap = Snapshot();
  ASSERT_EQ(snap["pageGrants"].array().size(), 1u);
  const std::string grant = std::string(snap["pageGrants"][0]["id"].StringOr(""));
  EXPECT_EQ(Act("page.revoke", fmt::format(R"({{"id":"{}"}})", grant)).status, 200);
  EXPECT_EQ(JSON(Final("00112233445566ac", std::chrono::seconds(60)))["value"]["end"].StringOr(""), "revoked");
  (void)::kill(worker, SIGCONT);
}

TEST_F(PageCommands, ADownloadedPageNeedsTheTypedWordsAndIsAskedAgainOnceDownloadedAgain) {
  Start();
  OpenPage("downloads/tool.html", "https://example.com/tool.html");
  if (!skip_.empty()) GTEST_SKIP() << skip_;
  ASSERT_FALSE(token_.empty());
  json::Value ok = JSON(RunAnswered("4000000000000000", "echo yes", "allow", "  R HRINYKUJCK "));
  EXPECT_TRUE(ok["ok"].BoolOr(false)) << ok["code"].StringOr("");
  json::Value snap = Snapshot();
  ASSERT_EQ(snap["pageGrants"].array().size(), 1u);
  EXPECT_EQ(snap["pageGrants"][0]["owner"].StringOr(""), "elsewhere");
  EXPECT_TRUE(snap["pageGrants"][0]["typed"].BoolOr(false));
  EXPECT_TRUE(JSON(Run("4000000000000001", "echo yes"))["ok"].BoolOr(false)) << "the row answers";

  // Downloaded again: the old answer no longer counts.
  ASSERT_TRUE(MarkDownloaded(page_, "https://example.com/tool-2.html"));
  // The words in lower case are no answer: the question stays until the
  // person answers it otherwise.
  auto run = std::async(std::launch::async, [&] { return Run("4000000000000002", "echo yes"); });
  json::Value q = WaitAsked();
  ASSERT_TRUE(q.IsObject());
  EXPECT_TRUE(q["typed"].BoolOr(false));
  EXPECT_EQ(Answer(q, "allow", "r hrinykujck").status, 409);
  EXPECT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Answer(q, "deny").status, 200);
  std::string lower = run.get();
  EXPECT_EQ(JSON(lower)["code"].StringOr(""), "dismissed") << lower;
  EXPECT_EQ(JSON(Run("4000000000000003", "echo yes"))["code"].StringOr(""), "dismissed");
  EXPECT_TRUE(Asked().empty()) << "no question for a minute";
  EXPECT_TRUE(Snapshot()["pageGrants"].array().empty());
}

TEST_F(PageCommands, AReaderFarBehindIsDroppedWhileOthersGoOn) {
  Start();
  OpenPage("tools/tools.html");
  ASSERT_EQ(JSON(RunAnswered("5000000000000000", "true", "allow"))["ok"].BoolOr(false), true);
  // Two tabs, each joined once its stream said hello: one that never reads
  // after that, with the smallest receive buffer, and one that reads all
  // the while, until the run's exit.
  constexpr std::string_view kHello = R"({"type":"hello"})";
  const std::string exit_line = R"({"type":"exit","run":"5000000000000001","exitCode":0,"end":"exited"})";
  std::string got;
  int slow = SendOn(app_->port, EventsRequest(), 1024);
  ASSERT_GE(slow, 0);
  ASSERT_TRUE(ReadOnto(slow, got, kHello, 60000)) << got;
  std::string all;
  int fast = SendOn(app_->port, EventsRequest());
  ASSERT_GE(fast, 0);
  ASSERT_TRUE(ReadOnto(fast, all, kHello, 60000)) << all;
  auto reader = std::async(std::launch::async, [&] { ReadOnto(fast, all, exit_line, 60000); });
  // Many separate pieces of output of 8 KB each.
  json::Value run = JSON(Run("5000000000000001",
                             "s=$(head -c 8000 /dev/zero | tr '\\\\0' a); i=0; while [ $i -lt 1500 ]; do echo $s; "
                             "sleep 0.002; i=$((i+1)); done"));
  ASSERT_TRUE(run["ok"].BoolOr(false)) << run["code"].StringOr("");
  // The run is long by design; its end is waited for as long as it takes.
  EXPECT_EQ(JSON(Final("5000000000000001", std::chrono::seconds(300)))["value"]["exitCode"].IntOr(-1), 0);
  reader.get();
  close(fast);
  // The slow tab's stream ends with "lagged".
  char buf[65536];
  for (;;) {
    pollfd p{slow, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = read(slow, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(slow);
  EXPECT_NE(got.find(R"({"type":"lagged"})"), std::string::npos) << got.size();
  EXPECT_EQ(all.find(R"({"type":"lagged"})"), std::string::npos);
  EXPECT_NE(all.find(exit_line), std::string::npos) << all.size();
}

TEST_F(PageCommands, AtShutdownLiveRunsEndHostGoneAndStreamsDeliverThem) {
  Start();
  OpenPage("tools/tools.html");
  ASSERT_TRUE(JSON(RunAnswered("6000000000000000", "sleep 60", "allow"))["ok"].BoolOr(false));
  auto tab = Tab(30000);
  usleep(300000);
  app_->CloseStdin();
  EXPECT_EQ(app_->Wait(std::chrono::seconds(30)), 0);
  const std::string stream = tab.get();
  EXPECT_NE(stream.find(R"({"type":"exit","run":"6000000000000000","end":"host-gone"})"), std::string::npos)
      << stream;
}

// A page whose one script calls call.
std::string PageCalling(const std::string& call) {
  return "<!doctype html><html><head><title>Tools</title></head><body><button onclick=\"" + call +
         "\">Go</button></body></html>\n";
}

std::string PageLoading(const std::string& src) {
  return "<!doctype html><html><head><script src=\"" + src + "\"></script></head><body>tools</body></html>\n";
}

TEST_F(PageCommands, PagesOnATrustedFolderSharedAddressShareOneAnswer) {
  const std::string team = Folder("team");
  Start(fmt::format(R"("trustedFolders":["{}"])", team));
  OpenPage("team/a.html");
  auto run = std::async(std::launch::async, [&] { return Run("8000000000000000", "echo a"); });
  json::Value q = WaitAsked();
  ASSERT_TRUE(q.IsObject()) << app_->Stderr();
  EXPECT_EQ(q["document"].StringOr(""), page_);
  EXPECT_EQ(q["folder"].StringOr(""), "team");
  EXPECT_EQ(q["path"].StringOr(""), team);
  ASSERT_EQ(Answer(q, "allow").status, 200);
  ASSERT_TRUE(JSON(run.get())["ok"].BoolOr(false));
  json::Value grants = Snapshot()["pageGrants"];
  ASSERT_EQ(grants.array().size(), 1u);
  EXPECT_EQ(grants[0]["path"].StringOr(""), team);
  EXPECT_EQ(grants[0]["name"].StringOr(""), "team");

  // Another page of the folder, on the same address, runs on that answer.
  const std::string first_host = host_;
  OpenPage("team/b.html");
  EXPECT_EQ(host_, first_host);
  json::Value b = JSON(Run("8000000000000001", "echo b"));
  ASSERT_TRUE(b["ok"].BoolOr(false)) << b["code"].StringOr("");
  EXPECT_EQ(JSON(Final("8000000000000001"))["value"]["stdout"].StringOr(""), "b\n");
  EXPECT_TRUE(Asked().empty());
  // Revoked, the folder's pages are asked again.
  EXPECT_EQ(Act("page.revoke", fmt::format(R"({{"id":"{}"}})", grants[0]["id"].StringOr(""))).status, 200);
  EXPECT_EQ(JSON(RunAnswered("8000000000000002", "echo b", "deny"))["code"].StringOr(""), "dismissed");
}

TEST_F(PageCommands, ANewCommandAfterAnOutsideEditTellsThePerson) {
  Start();
  OpenPage("tools/tools.html", "", PageCalling("a()"));
  ASSERT_TRUE(JSON(RunAnswered("9000000000000000", "echo one", "allow"))["ok"].BoolOr(false));
  // New code saved by the page through the core is no outside edit.
  const std::string saved = PageCalling("b()");
  RawAnswer save = ParseAnswer(RawExchange(app_->port, "POST /_/save/" + token_ + " HTTP/1.1\r\nHost: " + host_ +
                                                           "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\n"
                                                           "Content-Length: " + std::to_string(saved.size()) +
                                                           "\r\n\r\n" + saved));
  ASSERT_EQ(save.status, 200) << save.body;
  ASSERT_TRUE(JSON(Run("9000000000000001", "echo two"))["ok"].BoolOr(false));
  // Edited from outside: a command it ran before says nothing, a new one
  // tells the person.
  Put("tools/tools.html", PageCalling("c()"));
  ASSERT_TRUE(JSON(Run("9000000000000002", "echo one"))["ok"].BoolOr(false));
  ASSERT_TRUE(JSON(Run("9000000000000003", "echo three"))["ok"].BoolOr(false));
  const std::string grant = std::string(Snapshot()["pageGrants"][0]["id"].StringOr(""));
  json::Value notice = NextEvent("notice");
  ASSERT_TRUE(notice.IsObject()) << app_->Stderr();
  EXPECT_EQ(notice["kind"].StringOr(""), "appFirstCommandAfterEdit");
  EXPECT_EQ(notice["id"].StringOr(""), "page-stop:" + grant + ":sh -c 'echo three'");
  EXPECT_EQ(notice["name"].StringOr(""), "tools.html");
  EXPECT_EQ(notice["detail"].StringOr(""), "sh -c 'echo three'");
}

TEST_F(PageCommands, OutsideScriptsCountByTheCopiesFernwickCanKeep) {
  Start();
  const std::string plain = "http://cdn.example.com/plain.js";
  OpenPage("tools/tools.html", "", PageLoading(plain));
  json::Value refused = JSON(Run("a000000000000000", "echo hi"));
  EXPECT_EQ(refused["code"].StringOr(""), "unpinned_script");
  EXPECT_NE(refused["message"].StringOr("").find(plain), std::string::npos) << refused["message"].StringOr("");
  EXPECT_TRUE(Asked().empty());

  // An https script can be kept as a copy: the person is asked, and the
  // page runs once the copy is there (this one's name never resolves, so
  // it cannot be fetched).
  const std::string lib = "https://cdn.example.invalid/lib.js";
  Put("tools/tools.html", PageLoading(lib));
  json::Value unkept = JSON(RunAnswered("a000000000000001", "echo hi", "allow"));
  EXPECT_EQ(unkept["code"].StringOr(""), "unpinned_script");
  EXPECT_NE(unkept["message"].StringOr("").find(lib), std::string::npos) << unkept["message"].StringOr("");
  ASSERT_TRUE(pageapps::WriteCachedScriptOnce(f_.config_dir, pageapps::ScriptCacheKey(lib), lib, "window.lib = 1;\n"));
  json::Value kept = JSON(Run("a000000000000002", "echo hi"));
  EXPECT_TRUE(kept["ok"].BoolOr(false)) << kept["code"].StringOr("");
}

// A page of the served folder home/notes.
class ServedPageCommands : public PageCommands {
 protected:
  void StartServed() {
    folder_ = Folder("notes");
    Put("notes/Tool.html", "<!doctype html><html><body>tool</body></html>\n");
    Start(fmt::format(R"("workspaceFolders":[{{"id":"a1a1a1a1a1a1a1a1","path":"{0}"}}],)"
                      R"("servedFolders":[{{"id":"a1a1a1a1a1a1a1a1","name":"notes","path":"{0}","serving":true}}])",
                      folder_));
    host_ = fmt::format("notes.fernwick.localhost:{}", app_->port);
    url_ = "http://" + host_ + "/Tool.html";
    ASSERT_TRUE(Eventually([&] {
      RawAnswer page = Page(host_, "/Tool.html");
      token_ = TokenOf(page.body);
      return page.status == 200 && !token_.empty();
    }));
  }
  std::string folder_;
};

TEST_F(ServedPageCommands, DownloadedPagesInHiddenFoldersAndNodeModulesCountForNothing) {
  StartServed();
  for (const char* rel : {"notes/node_modules/pkg/a.html", "notes/node_modules/pkg/b.html", "notes/.cache/c.html",
                          "notes/.cache/d.html", "notes/sub/.e.html"}) {
    if (!MarkDownloaded(Put(rel, "<html></html>"), "https://example.com/x.html"))
      GTEST_SKIP() << "this file system keeps no user attributes";
  }
  std::string denied = RunAnswered("7000000000000000", "echo hi", "deny");
  EXPECT_EQ(JSON(denied)["code"].StringOr(""), "dismissed") << denied;
}

TEST_F(ServedPageCommands, ADownloadedPageBesideTheCallerMustBeClaimedFirst) {
  StartServed();
  if (!MarkDownloaded(Put("notes/sub/got.html", PageCalling("a()")), "https://example.com/got.html"))
    GTEST_SKIP() << "this file system keeps no user attributes";
  auto run = std::async(std::launch::async, [&] { return Run("7000000000000002", "echo hi"); });
  json::Value claim = WaitAsked("claimDocument");
  ASSERT_TRUE(claim.IsObject()) << app_->Stderr();
  EXPECT_TRUE(claim["typed"].BoolOr(false));
  EXPECT_EQ(claim["action"].StringOr(""),
            "A page in this folder wants to run a command. Commands stay off here while the downloaded HTML file "
            "got.html is in the folder. Confirm it is yours if you made it.");
  EXPECT_EQ(Answer(claim, "deny").status, 200);
  const std::string refused =
      R"({"ok":false,"code":"folder_downloads","message":"Commands are off in this folder while it holds a )"
      R"(downloaded HTML file you did not confirm as yours."})";
  EXPECT_EQ(run.get(), refused);
  // The folder stays off for a while without asking again.
  EXPECT_EQ(Run("7000000000000003", "echo hi"), refused);
  EXPECT_TRUE(Asked("claimDocument").empty());
  EXPECT_TRUE(Asked().empty());
}

TEST_F(ServedPageCommands, AClaimedDownloadLetsThePageAsk) {
  StartServed();
  if (!MarkDownloaded(Put("notes/sub/got.html", PageCalling("a()")), "https://example.com/got.html"))
    GTEST_SKIP() << "this file system keeps no user attributes";
  auto run = std::async(std::launch::async, [&] { return Run("7000000000000004", "echo hi"); });
  json::Value claim = WaitAsked("claimDocument");
  ASSERT_TRUE(claim.IsObject()) << app_->Stderr();
  EXPECT_EQ(Answer(claim, "allow", "R HRINYKUJCK").status, 200);
  json::Value q = WaitAsked();
  ASSERT_TRUE(q.IsObject()) << app_->Stderr();
  EXPECT_EQ(Answer(q, "allow").status, 200);
  json::Value ran = JSON(run.get());
  EXPECT_TRUE(ran["ok"].BoolOr(false)) << ran["code"].StringOr("");
}

TEST_F(ServedPageCommands, AFolderOfMoreThanTwentyThousandPagesCannotBeChecked) {
  const std::string many = Folder("notes/many");
  for (int i = 0; i <= 20000; i++) std::ofstream(fmt::format("{}/{}.html", many, i)) << "<html></html>";
  StartServed();
  EXPECT_EQ(Run("7000000000000001", "echo hi"),
            R"({"ok":false,"code":"folder_downloads","message":"This folder is too big to check for downloaded HTML )"
            R"(files, so its pages can't run commands. Move the page to a smaller folder."})");
  EXPECT_TRUE(Asked().empty());
}

}  // namespace
}  // namespace fernwick::testing
