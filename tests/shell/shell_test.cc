// The core under the desktop app, driven by a client that plays the app:
// bootstrap and READY, the guards of the private listener, the event
// stream, opening documents, page-initiated opens and the quit question.
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/trust/code_identity/codeset.h"
#include "core/system/platform/single_instance.h"
#include "core/trust/tiers/store.h"
#include "lib/base/crypto.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/http/listener.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/shell/read_grants_seed.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

std::string ShellPut(const HostFolders& f, const std::string& rel, const std::string& bytes = "<html><body>x</body></html>") {
  std::string p = f.home + "/" + rel;
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p) << bytes;
  return p;
}

// The value of attr in the page's <html> start tag.
std::string ShellStartTagAttr(const std::string& page, const std::string& attr) {
  auto at = page.find(" " + attr + "=\"");
  if (at == std::string::npos) return "";
  at += attr.size() + 3;
  return page.substr(at, page.find('"', at) - at);
}

TEST(ShellBootstrap, BadLinesEndWithTwo) {
  const std::string secret(ShellApp::kSecret);
  const std::string rule =
      "[fernwick] shellapi: the bootstrap line must be {\"v\":1,\"secret\":\"<64 lowercase hex>\"}";
  struct Case {
    std::string what, input;
    std::string said;  // the standard-error line
  } cases[] = {
      {"upper-case secret", "{\"v\":1,\"secret\":\"" + base::ToUpper(secret) + "\"}\n", rule},
      {"63 characters", "{\"v\":1,\"secret\":\"" + secret.substr(1) + "\"}\n", rule},
      {"65 characters", "{\"v\":1,\"secret\":\"" + secret + "a\"}\n", rule},
      {"one more key", "{\"v\":1,\"secret\":\"" + secret + "\",\"x\":1}\n", rule},
      {"4097 bytes", "{\"v\":1,\"secret\":\"" + secret + "\"}" + std::string(4096, ' ') + "\n",
       rule + ": bufio: buffer full"},
      {"closed before a newline", "{\"v\":1,\"secret\":\"" + secret + "\"}", rule + ": EOF"},
  };
  for (const Case& c : cases) {
    HostFolders f;
    ShellApp app(f);
    app.Write(c.input);
    app.CloseStdin();
    EXPECT_EQ(app.ReadLine(), "FAILED {\"v\":1,\"code\":\"bad-bootstrap\"}") << c.what;
    EXPECT_EQ(app.Wait(), 2) << c.what;
    EXPECT_EQ(app.Stderr(), c.said + "\n") << c.what;
  }
}

TEST(ShellBootstrap, ACoreThatCannotBeStartedFailsTheTestWithTheReason) {
  // The test's own stand-in for the desktop app: a start the system refuses
  // is a failed Boot that says why, not an end of the whole test program.
  HostFolders f;
  f.program = f.root + "/no-such-fernwick";
  ShellApp app(f);
  EXPECT_FALSE(app.Boot());
  EXPECT_TRUE(base::Contains(app.ready, "the core did not start")) << app.ready;
  EXPECT_EQ(app.Wait(), -1);
}

TEST(Shell, ReadyGuardsChecksAndTheQuitOnStdin) {
  HostFolders f;
  std::string outer = f.home + "/work";
  fs::create_directories(outer + "/a");
  fs::create_directories(outer + "/b");
  f.WriteConfig("{\"trustedFolders\":[\"" + outer + "/a\",\"" + outer + "/b\"]}");
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  auto ready = JSON(app.ready);
  EXPECT_EQ(app.ready, fmt::format("{{\"v\":1,\"shell\":\"http://127.0.0.1:{}\",\"port\":{},\"epoch\":\"{}\",\"pid\":{},"
                                   "\"version\":\"{}\"}}",
                                   app.shell_port, app.port, app.epoch, *ready["pid"].AsInt(),
                                   ready["version"].string()));
  RawAnswer snap = app.Call("GET", "/shell/v1/snapshot");
  EXPECT_EQ(snap.status, 200);
  EXPECT_EQ(JSON(snap.body)["epoch"].string(), app.epoch);
  EXPECT_EQ(snap.header["cache-control"], "no-store");

  struct Case {
    std::string what;
    RawAnswer got;
    int status;
  } cases[] = {
      {"localhost Host", app.Call("GET", "/shell/v1/snapshot", "", "", "localhost:" + std::to_string(app.shell_port)), 403},
      {"Origin", app.Call("GET", "/shell/v1/snapshot", "", "Origin: http://127.0.0.1\r\n"), 403},
      {"Sec-Fetch-Site", app.Call("GET", "/shell/v1/snapshot", "", "Sec-Fetch-Site: none\r\n"), 403},
      {"lower-case bearer", app.Call("GET", "/shell/v1/snapshot", "", "", std::nullopt, std::string("bearer ") + ShellApp::kSecret), 401},
      {"wrong secret", app.Call("GET", "/shell/v1/snapshot", "", "", std::nullopt, "Bearer x"), 401},
      {"id of 101 bytes", app.Act("{\"id\":\"" + std::string(101, 'i') + "\",\"type\":\"host.quit\"}"), 400},
      {"lookup of 101 bytes", app.Call("GET", "/shell/v1/actions/" + std::string(101, 'i')), 400},
      {"unknown id", app.Call("GET", "/shell/v1/actions/nope"), 404},
      {"65537 body bytes", app.Act("{\"id\":\"1\",\"type\":\"host.quit\"}" + std::string(65537 - 29, ' ')), 400},
      {"unknown key", app.Act("{\"id\":\"1\",\"type\":\"host.quit\",\"x\":1}"), 400},
      {"history id with a slash", app.Call("GET", "/shell/v1/folders/a/b/history"), 404},
      {"unknown path", app.Call("GET", "/shell/v1/nothing"), 404},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.status, c.status) << c.what << ": " << c.got.body;
    EXPECT_EQ(c.got.header.at("cache-control"), "no-store") << c.what;
  }

  RawAnswer check = app.Call("POST", "/shell/v1/check",
                             "{\"id\":\"c1\",\"type\":\"folder.trust\",\"args\":{\"path\":\"" + outer + "\"}}");
  EXPECT_EQ(check.status, 200) << check.body;
  EXPECT_EQ(check.body,
            "{\"ok\":true,\"preview\":{\"name\":\"work\",\"path\":\"" + outer +
                "\",\"warnings\":[{\"code\":\"contains-trusted\",\"names\":[\"a\",\"b\"],\"text\":\"Fernwick already "
                "trusts these folders inside it, so they will become part of this folder: a, b.\"}]}}\n");

  EventStream events(app.shell_port, "/shell/v1/events?since=0");
  EXPECT_EQ(events.status, 200);
  auto first = JSON(events.Next());
  EXPECT_EQ(first["type"].string(), "snapshot");
  EXPECT_EQ(first["snapshot"]["epoch"].string(), app.epoch);
  app.Write("anything after the line is not looked at\n");
  app.CloseStdin();
  // Newer snapshots may come first (the folders were still mounting when
  // the first was taken); the stream ends with the goodbye.
  std::string last = events.Next();
  for (int i = 0; i < 20 && last.starts_with("{\"rev\""); ++i) last = events.Next();
  EXPECT_EQ(last, "{\"reason\":\"quit\",\"type\":\"bye\"}");
  EXPECT_EQ(app.Wait(), 0);
  EXPECT_TRUE(base::Contains(app.Stderr(), "The desktop app closed stdin; shutting down")) << app.Stderr();
}

TEST(Shell, ParentEndingBeforeReadyEndsWithThree) {
  // Orphans come to this process, so the core's end can be waited for.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  HostFolders f;
  fs::create_directories(f.config_dir);
  // A listener on the instance socket that never sends the banner holds the
  // core's start-up while it waits for one.
  int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = f.config_dir + "/sock";
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock, 4), 0);
  std::ofstream(f.root + "/boot") << "{\"v\":1,\"secret\":\"" << ShellApp::kSecret << "\"}\n";
  ASSERT_EQ(::mkfifo((f.root + "/go").c_str(), 0600), 0);
  // The parent starts the core, then ends when told to.
  base::ProcessOptions o;
  o.argv = {"/bin/sh", "-c",
            "\"$0\" --shell-stdin < \"$1/boot\" > \"$1/out\" 2> \"$1/err\" & echo $! > \"$1/pid\"; read x < \"$1/go\"",
            FERNWICK_BIN, f.root};
  o.env = f.Env();
  auto parent = base::Process::Start(o);
  ASSERT_TRUE(parent);
  int conn = ::accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);  // the core is past its bootstrap line
  ASSERT_GE(conn, 0);
  std::ofstream(f.root + "/go") << "end\n";
  ASSERT_TRUE(parent->WaitFor(std::chrono::seconds(20)));
  pid_t core = std::stoi(FileLines(f.root + "/pid").at(0));
  int status = 0;
  ASSERT_EQ(::waitpid(core, &status, 0), core);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(FileLines(f.root + "/out").empty());
  ::close(conn);
  ::close(sock);
}

TEST(Shell, WithoutAStreamOpensGoToTheBrowser) {
  HostFolders f;
  std::string opened = RecordOpens(f);
  std::string plan = ShellPut(f, "notes/plan.html");
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  // The open waits 2 seconds for an event stream, then uses the browser.
  RawAnswer a = app.Act("{\"id\":\"o\",\"type\":\"file.open\",\"args\":{\"path\":\"" + plan + "\"}}");
  EXPECT_EQ(a.status, 200) << a.body;
  for (int i = 0; i < 200 && FileLines(opened).empty(); ++i) usleep(50000);
  auto lines = FileLines(opened);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(base::HasSuffix(lines[0], ".localhost:" + std::to_string(app.port) + "/notes/plan.html")) << lines[0];
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0);
}

TEST(Shell, AnUpdateIsConfirmedByTheApp) {
  HostFolders f;
  std::string updates = f.config_dir + "/updates";
  fs::create_directories(updates);
  std::ofstream(updates + "/state.json") << fmt::format(
      "{{\"schema\":1,\"phase\":\"applying\",\"from\":\"2.2.0\",\"to\":\"2.3.0\",\"oldPid\":1,"
      "\"txid\":\"00112233445566778899aabbccddeeff\",\"time\":\"{}\"}}",
      base::FormatRFC3339Nano(std::chrono::system_clock::now()));
  auto phase = [&] {
    std::ifstream in(updates + "/health.json");
    std::string h((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return base::Contains(h, "\"serving\"") ? "serving" : base::Contains(h, "\"started\"") ? "started" : "";
  };
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.Stderr();
  // Serving, as far as the core can tell; the app has not confirmed yet.
  EXPECT_EQ(Request(app.port, "127.0.0.1:" + std::to_string(app.port), "/").status, 200);
  EXPECT_STREQ(phase(), "started");
  auto si = platform::NewSingleInstance(f.config_dir);
  // Pages are answered a moment before the instance commands are taken; a
  // command in between is answered "starting", and the app asks again.
  base::Result<std::string> answer = base::Fail("not sent");
  Eventually([&] {
    answer = si->SendCommand("update-confirm");
    return !answer || *answer != "starting";
  });
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, "confirmed");
  EXPECT_STREQ(phase(), "serving");
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0);
}

class ShellOpens : public ::testing::Test {
 protected:
  void SetUp() override {
    opened_ = RecordOpens(f_);
    notices_ = RecordNotices(f_);
    app_ = std::make_unique<ShellApp>(f_);
    ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
    events_ = std::make_unique<EventStream>(app_->shell_port, "/shell/v1/events?since=0");
    ASSERT_EQ(JSON(events_->Next())["type"].string(), "snapshot");
  }
  void TearDown() override {
    app_->CloseStdin();
    EXPECT_EQ(app_->Wait(), 0);
  }
  // Starts the core again in the same folders after it ended.
  void Restart() {
    events_.reset();
    app_ = std::make_unique<ShellApp>(f_);
    ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
  }
  // The next openURL notice's address.
  std::string NextOpen() {
    for (;;) {
      std::string e = events_->Next();
      if (e.empty()) return "";
      auto v = JSON(e);
      if (v["type"].string() == "openURL") {
        EXPECT_EQ(e, "{\"type\":\"openURL\",\"id\":\"\",\"kind\":\"\",\"folderID\":null,\"name\":\"\",\"detail\":\"" +
                         v["detail"].string() + "\"}");
        return v["detail"].string();
      }
    }
  }
  // The page's host and path from its address.
  std::pair<std::string, std::string> Split(const std::string& url) {
    std::string rest = url.substr(7);
    auto slash = rest.find('/');
    return {rest.substr(0, slash), rest.substr(slash)};
  }
  std::string TokenOf(const std::string& url) {
    auto [host, path] = Split(url);
    RawAnswer page = Request(app_->port, host, path, "GET", "Sec-Fetch-Dest: document\r\n");
    EXPECT_EQ(page.status, 200) << page.body;
    return ShellStartTagAttr(page.body, "savetoken");
  }
  RawAnswer PostPage(const std::string& url, const std::string& route, const std::string& body) {
    auto [host, path] = Split(url);
    std::string token = TokenOf(url);
    std::string req = "POST /_/" + route + "/" + token + " HTTP/1.1\r\nHost: " + host +
                      "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nOrigin: http://" + host +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body;
    return ParseAnswer(RawExchange(app_->port, req));
  }
  HostFolders f_;
  std::string opened_, notices_;
  std::unique_ptr<ShellApp> app_;
  std::unique_ptr<EventStream> events_;
};

TEST_F(ShellOpens, DocumentsOpenInTheAppOrAreRefused) {
  std::string plan = ShellPut(f_, "notes/plan #2.html");
  fs::create_directories(f_.root + "/outside");
  std::ofstream(f_.root + "/outside/o.html") << "<html></html>";
  fs::create_symlink(f_.root + "/outside/o.html", f_.home + "/link.html");
  struct Case {
    std::string path, code;
  } cases[] = {
      {f_.home, "file-outside-home"},
      {f_.home + "/link.html", "file-outside-home"},
      {f_.home + "/missing.html", "file-missing"},
  };
  int n = 0;
  for (const Case& c : cases) {
    RawAnswer a = app_->Act(fmt::format("{{\"id\":\"o{}\",\"type\":\"file.open\",\"args\":{{\"path\":\"{}\"}}}}", n++, c.path));
    EXPECT_EQ(a.status, 409) << c.path;
    EXPECT_EQ(JSON(a.body)["error"]["code"].string(), c.code) << a.body;
  }
  RawAnswer ok = app_->Act("{\"id\":\"plan\",\"type\":\"file.open\",\"args\":{\"path\":\"" + plan + "\"}}");
  EXPECT_EQ(ok.status, 200) << ok.body;
  std::string url = NextOpen();
  EXPECT_TRUE(base::HasSuffix(url, ".localhost:" + std::to_string(app_->port) + "/notes/plan%20%232.html")) << url;
  EXPECT_EQ(TokenOf(url).size(), 43u);

  // A file handed over by a later launch arrives the same way.
  std::string later = ShellPut(f_, "notes/later.html");
  RunOutput second = RunFernwick(f_, {later});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_TRUE(base::HasSuffix(NextOpen(), "/later.html"));
  EXPECT_TRUE(FileLines(opened_).empty());
  // A handed-over file outside the home folder is refused with a notification.
  EXPECT_EQ(RunFernwick(f_, {f_.root + "/outside/o.html"}).code, 0);
  for (int i = 0; i < 200 && FileLines(notices_).size() < 2; ++i) usleep(50000);
  auto shown = FileLines(notices_);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], "Fernwick can't open this file");
  EXPECT_EQ(shown.back(), "o.html is outside your home folder. Fernwick only opens files inside " + f_.home + ".");
}

TEST_F(ShellOpens, PagesMayOpenDocumentsOnly) {
  std::string page = ShellPut(f_, "notes/page.html");
  ShellPut(f_, "notes/report.PDF");
  std::string run = ShellPut(f_, "notes/run.pdf");
  ::chmod(run.c_str(), 0755);
  ASSERT_EQ(app_->Act("{\"id\":\"p\",\"type\":\"file.open\",\"args\":{\"path\":\"" + page + "\"}}").status, 200);
  std::string url = NextOpen();
  auto ask = [&](const std::string& action, const std::string& path) {
    std::string body = "{\"action\":\"" + action + "\",\"path\":\"" + path + "\"}";
    return PostPage(url, "open", body);
  };
  struct Case {
    std::string action, path, message;
  } refused[] = {
      {"document", "", "No usable path named."},
      {"document", std::string(4097, 'a'), "No usable path named."},
      {"document", "\\\\x.pdf", "No usable path named."},
      {"document", "../../../x.pdf", "Only paths in your home folder can be opened."},
      {"document", ".hidden/x.pdf", "Paths in hidden folders cannot be opened."},
      {"document", "page.html",
       "Only documents can be opened, never apps, scripts, installers, shortcuts or HTML files."},
      {"launch", "report.PDF", "Unknown action."},
  };
  for (const Case& c : refused) {
    RawAnswer a = ask(c.action, c.path);
    EXPECT_EQ(a.status, 403) << c.path.substr(0, 20);
    EXPECT_EQ(a.body, "{\"ok\":false,\"message\":\"" + c.message + "\"}") << c.path.substr(0, 20);
  }
  EXPECT_EQ(ask("document", "report.PDF").body, "{\"ok\":true}");
  EXPECT_EQ(ask("document", "run.pdf").body, "{\"ok\":true}");
  // Three more opens reach the page's limit of five within ten seconds; the
  // sixth is refused, also when asked again, while another page goes on.
  for (const char* p : {"a1.pdf", "a2.pdf", "a3.pdf"}) {
    ShellPut(f_, std::string("notes/") + p);
    EXPECT_EQ(ask("document", p).body, "{\"ok\":true}") << p;
  }
  const std::string too_many = "{\"ok\":false,\"message\":\"Too many requests. Try again in a few seconds.\"}";
  ShellPut(f_, "notes/a4.pdf");
  EXPECT_EQ(ask("document", "a4.pdf").body, too_many);
  EXPECT_EQ(ask("document", "a4.pdf").body, too_many);
  std::string other = ShellPut(f_, "notes/other.html");
  ASSERT_EQ(app_->Act("{\"id\":\"q\",\"type\":\"file.open\",\"args\":{\"path\":\"" + other + "\"}}").status, 200);
  std::string other_url = NextOpen();
  EXPECT_EQ(PostPage(other_url, "open", "{\"action\":\"document\",\"path\":\"a4.pdf\"}").body, "{\"ok\":true}");

  // The opens run on tasks of their own: wait for the last one's record.
  for (int i = 0; i < 200 && FileLines(opened_).size() < 5; ++i) usleep(50000);
  auto opened = FileLines(opened_);
  std::sort(opened.begin(), opened.end());
  std::vector<std::string> want;
  for (const char* p : {"a1.pdf", "a2.pdf", "a3.pdf", "a4.pdf", "report.PDF"}) want.push_back(f_.home + "/notes/" + p);
  EXPECT_EQ(opened, want);
  app_->CloseStdin();
  ASSERT_EQ(app_->Wait(), 0);
  EXPECT_TRUE(base::Contains(f_.ReadLog(), "A page's document of \"" + run + "\" did nothing: \"an executable file\""))
      << f_.ReadLog();
}

TEST_F(ShellOpens, QuitWaitsForUnsavedTabs) {
  std::string plan = ShellPut(f_, "notes/plan.html");
  ASSERT_EQ(app_->Act("{\"id\":\"p\",\"type\":\"file.open\",\"args\":{\"path\":\"" + plan + "\"}}").status, 200);
  std::string url = NextOpen();
  EXPECT_EQ(PostPage(url, "unsaved", "{\"tab\":\"t1\",\"seq\":1,\"unsaved\":true}").status, 204);
  RawAnswer refused = app_->Act("{\"id\":\"q1\",\"type\":\"host.quit\"}");
  EXPECT_EQ(refused.status, 409);
  auto v = JSON(refused.body);
  EXPECT_EQ(refused.body,
            fmt::format("{{\"error\":{{\"code\":\"quit-unsaved\",\"documents\":[\"notes/plan.html\"],\"retryable\":false,"
                        "\"text\":\"Some edits haven't been saved yet. Try again, or quit anyway and lose them.\"}},"
                        "\"ok\":false,\"rev\":{}}}\n",
                        *v["rev"].AsUint()));
  // The remembered answer of the same id.
  EXPECT_EQ(app_->Call("GET", "/shell/v1/actions/q1").body, refused.body);
  EXPECT_EQ(PostPage(url, "unsaved", "{\"tab\":\"t1\",\"seq\":2,\"unsaved\":false}").status, 204);
  RawAnswer quit = app_->Act("{\"id\":\"q2\",\"type\":\"host.quit\"}");
  EXPECT_EQ(quit.status, 200) << quit.body;
  // Snapshots published before the quit may still be on their way.
  std::string e = events_->Next();
  while (!e.empty() && JSON(e)["type"].string() == "snapshot") e = events_->Next();
  EXPECT_EQ(e, "{\"reason\":\"quit\",\"type\":\"bye\"}");
}

TEST_F(ShellOpens, ForcedQuitLeavesUnsavedTabs) {
  std::string plan = ShellPut(f_, "notes/plan.html");
  ASSERT_EQ(app_->Act("{\"id\":\"p\",\"type\":\"file.open\",\"args\":{\"path\":\"" + plan + "\"}}").status, 200);
  std::string url = NextOpen();
  EXPECT_EQ(PostPage(url, "unsaved", "{\"tab\":\"t1\",\"seq\":1,\"unsaved\":true}").status, 204);
  EXPECT_EQ(app_->Act("{\"id\":\"q\",\"type\":\"host.quit\",\"args\":{\"force\":true}}").status, 200);
  EXPECT_EQ(app_->Wait(), 0);
}

TEST_F(ShellOpens, PortMovesRestartAndFormerPortsForward) {
  // The core starts on a port of this test process's own band: a shared
  // candidate port, freed by the move, would go at once to another test's
  // core starting meanwhile, and the former port could not be held.
  app_->CloseStdin();
  ASSERT_EQ(app_->Wait(), 0);
  json::Value config = json::Read(f_.ReadConfig()).value_or(json::Value::MakeObject());
  ASSERT_TRUE(config.IsObject()) << f_.ReadConfig();
  config.object().Set("port", json::Value(FreePort()));
  f_.WriteConfig(json::Write(config).value());
  Restart();
  events_ = std::make_unique<EventStream>(app_->shell_port, "/shell/v1/events?since=0");
  ASSERT_EQ(JSON(events_->Next())["type"].string(), "snapshot");
  const int old_port = app_->port;
  ASSERT_EQ(old_port, *config["port"].AsInt());
  auto move = [&](int port, const std::string& id) {
    return app_->Act(fmt::format("{{\"id\":\"{}\",\"type\":\"host.setPort\",\"args\":{{\"port\":{}}}}}", id, port));
  };
  auto refusal = [](const RawAnswer& a) { return JSON(a.body)["error"]; };
  RawAnswer retired = move(24990, "m1");
  EXPECT_EQ(retired.status, 409);
  EXPECT_EQ(refusal(retired)["code"].string(), "port-invalid");
  EXPECT_EQ(refusal(retired)["field"].string(), "port");
  {
    auto held = http::ListenTCP("127.0.0.1", 0);
    ASSERT_TRUE(held);
    int port = http::ListenerPort(**held);
    RawAnswer taken = move(port, "m2");
    EXPECT_EQ(refusal(taken)["code"].string(), "port-taken") << taken.body;
    EXPECT_EQ(refusal(taken)["field"].string(), "port");
    EXPECT_EQ(refusal(taken)["text"].string(),
              fmt::format("Port {} is already being used by another program on this computer. Try another number.",
                          port));
  }
  std::string plan = ShellPut(f_, "notes/plan.html");
  ASSERT_EQ(app_->Act("{\"id\":\"p\",\"type\":\"file.open\",\"args\":{\"path\":\"" + plan + "\"}}").status, 200);
  std::string url = NextOpen();
  EXPECT_EQ(PostPage(url, "unsaved", "{\"tab\":\"t1\",\"seq\":1,\"unsaved\":true}").status, 204);
  RawAnswer unsaved = move(FreePort(), "m3");
  EXPECT_EQ(refusal(unsaved)["code"].string(), "port-unsaved") << unsaved.body;
  EXPECT_EQ(refusal(unsaved)["documents"][0].string(), "notes/plan.html");
  EXPECT_EQ(PostPage(url, "unsaved", "{\"tab\":\"t1\",\"seq\":2,\"unsaved\":false}").status, 204);

  // Saves keep coming while the core moves: each gets its normal answer or
  // the restarting refusal, and the file is always one whole page.
  auto [host, path] = Split(url);
  std::string token = TokenOf(url);
  std::vector<std::string> sent = {"<html><body>x</body></html>"};
  std::vector<RawAnswer> answers;
  std::atomic<bool> go{true};
  std::thread saver([&] {
    for (int i = 0; go && i < 100000; i++) {
      std::string body = "<html><body>save " + std::to_string(i) + std::string(20000, 'x') + "</body></html>";
      std::string req = "POST /_/save/" + token + " HTTP/1.1\r\nHost: " + host +
                        "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
      RawAnswer a = ParseAnswer(RawExchange(app_->port, req));
      if (a.status == 0) break;  // the core is gone
      sent.push_back(body);
      answers.push_back(a);
      // Room for the half second of quiet the move waits for.
      usleep(700000);
    }
  });
  while (answers.size() < 2) usleep(1000);  // saves are under way before the move
  const int new_port = FreePort();
  RawAnswer moved = move(new_port, "m4");
  EXPECT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(app_->Wait(), 75);
  go = false;
  saver.join();
  const std::string restarting =
      "{\"code\":\"restarting\",\"msg\":\"Fernwick is restarting on its new port, so nothing was saved. Try again "
      "in a few seconds.\",\"msgType\":\"error\",\"ok\":false}\n";
  for (RawAnswer a : answers) {
    if (a.status == 503) {
      EXPECT_EQ(a.body, restarting);
      EXPECT_EQ(a.header["retry-after"], "2");
    } else {
      EXPECT_LT(a.status, 500) << a.body;
    }
  }
  std::ifstream in(plan);
  std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::find(sent.begin(), sent.end(), on_disk), sent.end()) << on_disk.substr(0, 60);
  auto cfg = JSON(f_.ReadConfig());
  EXPECT_EQ(*cfg["port"].AsInt(), new_port);
  ASSERT_EQ(cfg["formerPorts"].array().size(), 1u) << f_.ReadConfig();
  EXPECT_EQ(*cfg["formerPorts"][0].AsInt(), old_port);

  // Started again, the core serves the new port and keeps the old one
  // answering: visits go on, writes are told where the core went.
  Restart();
  ASSERT_EQ(app_->port, new_port);
  // Requests wait until start-up has ended, former ports held included.
  EXPECT_EQ(Request(new_port, "127.0.0.1:" + std::to_string(new_port), "/").status, 200);
  std::string site = host.substr(0, host.rfind(':'));
  std::string old_host = site + ":" + std::to_string(old_port);
  RawAnswer visit = Request(old_port, old_host, path + "?x=1", "GET",
                            "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n");
  EXPECT_EQ(visit.status, 302);
  EXPECT_EQ(visit.header["location"], "http://" + site + ":" + std::to_string(new_port) + path + "?x=1");
  EXPECT_EQ(visit.header["referrer-policy"], "strict-origin");
  EXPECT_EQ(visit.header["cache-control"], "no-store");
  RawAnswer post = Request(old_port, old_host, "/_/save/" + token, "POST",
                           "Sec-Fetch-Site: same-origin\r\nContent-Length: 0\r\n");
  EXPECT_EQ(post.status, 409);
  std::string base = "http://" + site + ":" + std::to_string(new_port);
  EXPECT_EQ(post.body, "{\"code\":\"port-moved\",\"msg\":\"Fernwick moved to " + base +
                           "/. Copy any new edits, then reload this page to open it at the new address.\",\"to\":\"" +
                           base + "/_/save/" + token + "\"}\n");
  EXPECT_EQ(post.header["referrer-policy"], "no-referrer");
  EXPECT_EQ(Request(old_port, "example.com:" + std::to_string(old_port), "/").status, 403);
  // The bare loopback name on IPv4 is the core's own too.
  EXPECT_EQ(Request(old_port, "127.0.0.1:" + std::to_string(old_port), "/", "GET",
                    "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n")
                .header["location"],
            "http://127.0.0.1:" + std::to_string(new_port) + "/");
}

// Page opens that pass the check on arrival but not the check of the real
// file just before opening: the page hears {"ok":true}, the log says why
// nothing happened, and nothing is opened. The configuration folder lies in
// the home folder here (~/cfg), so a link can point into it.
class PageOpenChecks : public ShellOpens {
 protected:
  void SetUp() override {
    f_.base = f_.home + "/cfg";
    f_.config_dir = f_.base + "/fernwick";
    fs::create_directories(f_.base);
    ShellOpens::SetUp();
  }
};

TEST_F(PageOpenChecks, RefusedAtTheRealFileWithTheReasonLogged) {
  std::string page = ShellPut(f_, "notes/page.html");
  std::string upload = ShellPut(f_, "notes/uploads/assets-n/p.png");
  std::string run = ShellPut(f_, "notes/run.txt");
  ::chmod(run.c_str(), 0755);
  // A file of the test's own outside the home folder (beside it).
  std::ofstream(f_.root + "/outside.txt") << "outside";
  fs::create_symlink(f_.root + "/outside.txt", f_.home + "/notes/h.txt");
  fs::create_directories(f_.home + "/notes/Thing/Contents");
  ShellPut(f_, "notes/Thing/Contents/Info.plist");
  // The log is there from the start (the settings file may be written only
  // once start-up is over).
  fs::create_symlink(f_.config_dir + "/fernwick.log", f_.home + "/notes/c.json");
  ASSERT_TRUE(fs::exists(f_.config_dir + "/fernwick.log"));
  ASSERT_EQ(app_->Act("{\"id\":\"p\",\"type\":\"file.open\",\"args\":{\"path\":\"" + page + "\"}}").status, 200);
  std::string url = NextOpen();
  const std::string notes = f_.home + "/notes/";
  struct Case {
    std::string kind, path, reason;
  } cases[] = {
      {"document", "uploads/assets-n/p.png", "a file a page uploaded"},
      {"document", "run.txt", "an executable file"},
      {"document", "h.txt", "Only paths in your home folder can be opened."},
      {"folder", "Thing", "a package, which opening would launch"},
      {"document", "c.json", "inside Fernwick's own files"},
  };
  for (const Case& c : cases) {
    RawAnswer a = PostPage(url, "open", "{\"action\":\"" + c.kind + "\",\"path\":\"" + c.path + "\"}");
    EXPECT_EQ(a.status, 200) << c.path;
    EXPECT_EQ(a.body, "{\"ok\":true}") << c.path;
  }
  // The same upload, revealed (by another page: one page opens five times
  // in ten seconds at most), is shown in its folder.
  std::string other = ShellPut(f_, "notes/other.html");
  ASSERT_EQ(app_->Act("{\"id\":\"q\",\"type\":\"file.open\",\"args\":{\"path\":\"" + other + "\"}}").status, 200);
  std::string other_url = NextOpen();
  EXPECT_EQ(PostPage(other_url, "open", "{\"action\":\"reveal\",\"path\":\"uploads/assets-n/p.png\"}").body,
            "{\"ok\":true}");
  for (int i = 0; i < 200 && FileLines(opened_).empty(); ++i) usleep(50000);
  EXPECT_EQ(FileLines(opened_), std::vector<std::string>{notes + "uploads/assets-n"});
  app_->CloseStdin();
  ASSERT_EQ(app_->Wait(), 0);
  const std::string log = f_.ReadLog();
  for (const Case& c : cases) {
    EXPECT_TRUE(base::Contains(log, "A page's " + c.kind + " of \"" + notes + c.path + "\" did nothing: \"" + c.reason +
                                        "\""))
        << c.path << "\n"
        << log;
  }
  EXPECT_EQ(FileLines(opened_).size(), 1u);
}

// Read grants seeded by a kept-permission file: listed with their ids and
// removed by id, live or kept.
TEST(ShellReadAccess, GrantsAreListedAndRemovedById) {
  HostFolders f;
  const SeededReadGrants seeded = SeedReadGrants(f);
  ASSERT_EQ(seeded.error, "");
  const int port = seeded.port;
  const std::string &one = seeded.one, &two = seeded.two, &lib = seeded.lib;
  const std::string kept_file = f.config_dir + "/save-tokens.json";
  auto id_of = [&](const std::string& key) {
    return base::Sha256Hex(key + std::string(1, '\0') + lib).substr(0, 16);
  };
  const std::vector<std::string>& ids = seeded.ids;

  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.Stderr();
  ASSERT_EQ(app.port, port) << app.Stderr();
  auto rows = [&] {
    auto snap = JSON(app.Call("GET", "/shell/v1/snapshot").body);
    std::vector<std::string> out;
    for (const auto& r : snap["readAccess"].array()) {
      EXPECT_EQ(r["folder"].string(), lib);
      EXPECT_EQ(r["place"].string(), "~/lib");
      out.push_back(r["id"].string());
    }
    return out;
  };
  // The kept grants are read once the sites have started, which may follow
  // the shell's start: a snapshot with them is published then, with no other
  // change to bring it.
  EventStream events(app.shell_port, "/shell/v1/events?since=0");
  ASSERT_EQ(events.status, 200);
  std::vector<std::string> first;
  for (int i = 0; i < 10 && first.empty(); ++i) {
    auto e = JSON(events.Next());
    ASSERT_EQ(e["type"].string(), "snapshot");
    for (const auto& r : e["snapshot"]["readAccess"].array()) first.push_back(r["id"].string());
  }
  EXPECT_EQ(rows(), first);
  EXPECT_EQ(first, ids);
  // The snapshot says the rows can be removed.
  EXPECT_TRUE(JSON(app.Call("GET", "/shell/v1/snapshot").body)["host"]["can"]["readAccess.remove"].BoolOr(false));
  // A request brings the first site back: the same ids.
  RawAnswer back = Request(port, "fernwick7.localhost:" + std::to_string(port), "/a/one.html", "GET",
                           "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(rows(), ids);

  auto remove = [&](const std::string& id) {
    return app.Act("{\"id\":\"r" + id + "\",\"type\":\"readAccess.remove\",\"args\":{\"id\":\"" + id + "\"}}");
  };
  RawAnswer empty = remove("");
  EXPECT_EQ(empty.status, 409);
  EXPECT_EQ(JSON(empty.body)["error"]["code"].string(), "bad-arguments");
  EXPECT_EQ(JSON(empty.body)["error"]["field"].string(), "id");
  RawAnswer unknown = remove("0123456789abcdef");
  EXPECT_EQ(unknown.status, 409);
  EXPECT_EQ(JSON(unknown.body)["error"]["code"].string(), "no-such-folder");

  // The kept grant: gone from the file at once; the other row stays.
  EXPECT_EQ(remove(id_of(two)).status, 200);
  EXPECT_EQ(rows(), std::vector<std::string>{id_of(one)});
  auto grants_in_file = [&] {
    std::ifstream in(kept_file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t n = 0;
    for (size_t at = text.find("grantedRoots"); at != std::string::npos; at = text.find("grantedRoots", at + 1)) n++;
    return n;
  };
  for (int i = 0; i < 100 && grants_in_file() != 1; ++i) usleep(50000);
  EXPECT_EQ(grants_in_file(), 1u);
  // The live grant.
  EXPECT_EQ(remove(id_of(one)).status, 200);
  EXPECT_TRUE(rows().empty());
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0);
}

}  // namespace
}  // namespace fernwick::testing
