// Folders served under their own names by the running program: the folders
// of the settings mounted at start under their locks, requests routed by
// name, and serve / stop-serving from the command line.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <re2/re2.h>

#include "lib/base/strings.h"
#include "lib/json/reader.h"

#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/host/text_files.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

// A core whose settings serve $H/notes as "notes" and a missing $H/gone as
// "gone"; the lock folder is shared by every core made with the same locks.
class ServedFolders : public ::testing::Test {
 protected:
  void Configure(HostFolders& f, int p, const std::string& locks) {
    f.extra_env["FERNWICK_FOLDER_LOCKS"] = locks;
    f.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {},
  "workspaceFolders": [{{"id": "a1a1a1a1a1a1a1a1", "path": "{}"}}, {{"id": "b2b2b2b2b2b2b2b2", "path": "{}"}}],
  "servedFolders": [
    {{"id": "a1a1a1a1a1a1a1a1", "name": "notes", "path": "{}", "serving": true}},
    {{"id": "b2b2b2b2b2b2b2b2", "name": "gone", "path": "{}", "serving": true}}
  ]
}})",
                              p, Notes(f), Gone(f), Notes(f), Gone(f)));
  }
  static std::string Notes(const HostFolders& f) { return f.home + "/notes"; }
  static std::string Gone(const HostFolders& f) { return f.home + "/gone"; }

  void SetUp() override {
    port = FreePort();
    locks = f.root + "/locks";
    WriteText(Notes(f) + "/a.html", "<p>served a</p>");
    Configure(f, port, locks);
  }
  std::string H(const std::string& name, int p = 0) const { return fmt::format("{}:{}", name, p ? p : port); }

  HostFolders f;
  int port = 0;
  std::string locks;
};

TEST_F(ServedFolders, MountedAtStartAndRoutedByName) {
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  EXPECT_TRUE(host->WaitForLine(
      fmt::format("Serving folder {} at http://notes.fernwick.localhost:{}", Notes(f), port)));
  EXPECT_TRUE(
      host->WaitForLine(fmt::format("Served folder {} is missing; its address answers with a recovery page", Gone(f))));

  RawAnswer page = Request(port, H("notes.fernwick.localhost"), "/a.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("served a"), std::string::npos) << page.body;

  struct Case {
    std::string name;
    int status;
  } cases[] = {{"gone", 404}, {"never", 404}};
  for (const Case& c : cases) {
    RawAnswer r = Request(port, H(c.name + ".fernwick.localhost"), "/a.html");
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.header["cache-control"], "no-store") << c.name;
    EXPECT_EQ(r.header["x-frame-options"], "DENY") << c.name;
    EXPECT_EQ(r.header["referrer-policy"], "no-referrer") << c.name;
  }
  // Utility stylesheets: a page without one answers an empty stylesheet, a
  // hidden name is refused.
  RawAnswer css = Request(port, H("notes.fernwick.localhost"), "/tailwindcss/missing.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.header["content-type"], "text/css; charset=utf-8");
  EXPECT_EQ(css.body, "");
  EXPECT_EQ(Request(port, H("notes.fernwick.localhost"), "/tailwindcss/.x.css").status, 403);

  RawAnswer bad = Request(port, H("a_b.fernwick.localhost"), "/");
  EXPECT_EQ(bad.status, 403);
  EXPECT_EQ(bad.body, "Forbidden\n");
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

TEST_F(ServedFolders, ServeStopAndServeAgainFromTheCommandLine) {
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  std::string other = f.home + "/other";
  WriteText(other + "/b.html", "<p>b</p>");

  RunOutput served = RunFernwick(f, {"serve", other, "--name", "other"});
  EXPECT_EQ(served.code, 0) << served.err;
  EXPECT_EQ(served.out, fmt::format("other is served at http://other.fernwick.localhost:{}/\n", port));
  EXPECT_EQ(Request(port, H("other.fernwick.localhost"), "/b.html").status, 200);

  RunOutput stopped = RunFernwick(f, {"stop-serving", "other"});
  EXPECT_EQ(stopped.code, 0) << stopped.err;
  EXPECT_EQ(stopped.out, "Stopped serving other.\n");
  EXPECT_EQ(Request(port, H("other.fernwick.localhost"), "/b.html").status, 404);

  // Served again with no name: the old name comes back.
  RunOutput again = RunFernwick(f, {"serve", other});
  EXPECT_EQ(again.out, fmt::format("other is served at http://other.fernwick.localhost:{}/\n", port));
  EXPECT_EQ(Request(port, H("other.fernwick.localhost"), "/b.html").status, 200);

  // A new folder made where the stopped one was overlaps its entry.
  ASSERT_EQ(RunFernwick(f, {"stop-serving", "other"}).code, 0);
  fs::rename(other, other + "-aside");
  fs::create_directories(other);
  RunOutput overlaps = RunFernwick(f, {"serve", other});
  EXPECT_EQ(overlaps.code, 3);
  EXPECT_EQ(overlaps.out, "This folder overlaps other, which is already served. Stop serving that one first.\n");

  // The folder missing at start is mounted by serve once it is back.
  WriteText(Gone(f) + "/c.html", "<p>c</p>");
  RunOutput back = RunFernwick(f, {"serve", Gone(f)});
  EXPECT_EQ(back.out, fmt::format("gone is served at http://gone.fernwick.localhost:{}/\n", port));
  EXPECT_EQ(Request(port, H("gone.fernwick.localhost"), "/c.html").status, 200);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

// A page's utility stylesheet is compiled from its classes by the compiler
// the core carries, installed on first use into the configuration folder,
// and kept in the folder. A compiler named by the environment is not used.
TEST_F(ServedFolders, AStylesheetIsCompiledFromItsPageAndKept) {
  std::string stub = f.root + "/tailwind-stub";
  WriteText(stub, "#!/bin/sh\necho '.stub{}' > out.css\n");
  fs::permissions(stub, fs::perms::owner_all);
  f.extra_env["FERNWICK_TAILWIND_BIN"] = stub;
  WriteText(Notes(f) + "/notes.html",
            "<link rel=stylesheet href=/tailwindcss/notes.css><p class=\"prose form-input ephemeral-drag:opacity-50\">n</p>");
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  RawAnswer css = Request(port, H("notes.fernwick.localhost"), "/tailwindcss/notes.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.header["content-type"], "text/css; charset=utf-8");
  for (std::string_view rule :
       {".prose {", ".form-input {", ".ephemeral-drag\\:opacity-50 {", "&[ephemeral~=\"drag\"]", ".hidden {"}) {
    EXPECT_NE(css.body.find(rule), std::string::npos) << rule << " in " << css.body.substr(0, 400);
  }
  EXPECT_EQ(css.body.find(".stub"), std::string::npos);
  EXPECT_EQ(ReadText(Notes(f) + "/.corvanta/tailwindcss/notes.css"), css.body);

  // The compiler's one version folder, private, with the program in it.
  const std::string bin = f.config_dir + "/tailwind/bin";
  std::vector<fs::path> versions(fs::directory_iterator(bin), fs::directory_iterator{});
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(RE2::FullMatch(versions[0].filename().string(), R"(4\.1\.17-[0-9a-f]{12})")) << versions[0];
  EXPECT_EQ(fs::status(versions[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(versions[0] / "tailwindcss").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

// Stopping a folder ends a download still running from it: the connection
// closes long before the file's end.
TEST_F(ServedFolders, StoppingEndsADownloadInFlight) {
  constexpr int64_t kSize = int64_t{512} << 20;
  {
    std::ofstream big(Notes(f) + "/big.bin", std::ios::binary);
    big.seekp(kSize - 1);
    big.put('x');
  }
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval limit{20, 0};
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  std::string req = "GET /big.bin HTTP/1.1\r\nHost: " + H("notes.fernwick.localhost") + "\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  std::string buf(64 << 10, '\0');
  int64_t got = 0;
  while (got < (1 << 20)) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    ASSERT_GT(n, 0);
    got += n;
  }
  RunOutput stopped = RunFernwick(f, {"stop-serving", "notes"});
  EXPECT_EQ(stopped.out, "Stopped serving notes.\n") << stopped.err;
  bool ended = false;
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n == 0) {
      ended = true;
      break;
    }
    if (n < 0) break;  // the read limit passed
    got += n;
  }
  ::close(fd);
  EXPECT_TRUE(ended);
  EXPECT_LT(got, kSize / 4);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

// Serving a folder closes the single-file site of a page open inside it.
TEST_F(ServedFolders, ServingClosesTheOlderSiteOfAPageInside) {
  (void)RecordOpens(f);
  std::string site = f.home + "/site";
  WriteText(site + "/page.html", "<!doctype html><title>t</title><p>p</p>\n");
  auto host = HostProcess::Start(f, {"--no-tray", site + "/page.html"});
  ASSERT_TRUE(host->WaitForLine("Site started for " + site));
  RunOutput served = RunFernwick(f, {"serve", site});
  EXPECT_EQ(served.out, fmt::format("site is served at http://site.fernwick.localhost:{}/\n", port)) << served.err;
  EXPECT_TRUE(host->WaitForLine(
      fmt::format("Closed 1 older site(s) for {}: its files are served at its own address now", site)));
  EXPECT_EQ(Request(port, H("site.fernwick.localhost"), "/page.html").status, 200);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

// Two cores over one lock folder: the second serves nothing the first holds
// and refuses to, until the first ends.
TEST_F(ServedFolders, ASecondCoreLeavesTheFolderToTheFirst) {
  auto first = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(first->WaitForLine("Running without tray"));

  HostFolders g;
  int port2 = FreePort();
  fs::create_directories(g.home);
  // The second core's settings name the first one's folders.
  g.extra_env["FERNWICK_FOLDER_LOCKS"] = locks;
  g.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {},
  "servedFolders": [{{"id": "a1a1a1a1a1a1a1a1", "name": "notes", "path": "{}", "serving": true}}]
}})",
                            port2, Notes(f)));
  auto second = HostProcess::Start(g, {"--no-tray"});
  ASSERT_TRUE(second->WaitForLine("Running without tray"));
  EXPECT_TRUE(second->WaitForLine(
      fmt::format("Served folder {} is served by another Fernwick process; it is not served here", Notes(f))));
  EXPECT_EQ(Request(port2, H("notes.fernwick.localhost", port2), "/a.html").status, 404);

  RunOutput refused = RunFernwick(g, {"serve", Notes(f)});
  EXPECT_EQ(refused.code, 3);
  EXPECT_EQ(refused.out, "Another copy of Fernwick is serving this folder. Stop it there first.\n");

  EXPECT_EQ(first->Stop(SIGTERM), 0);
  RunOutput mounted = RunFernwick(g, {"serve", Notes(f)});
  EXPECT_EQ(mounted.out, fmt::format("notes is served at http://notes.fernwick.localhost:{}/\n", port2)) << mounted.err;
  EXPECT_EQ(Request(port2, H("notes.fernwick.localhost", port2), "/a.html").status, 200);
  EXPECT_EQ(second->Stop(SIGTERM), 0);
}

// The live-room service (here the Node stand-in) runs while folders are
// served: it learns of each one, is asked to let go of one before it stops,
// holds the stop while it keeps unsaved edits, and ends with the last one.
TEST_F(ServedFolders, TheLiveRoomServiceFollowsTheServedFolders) {
  std::string node = "/usr/bin/node";
  if (!fs::exists(node)) GTEST_SKIP() << "node is not installed";
  f.extra_env["FERNWICK_SERVICE_CMD"] = node + " " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
  const std::string data = f.config_dir + "/service";
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("The live-room service started in"));
  ASSERT_TRUE(host->WaitForLine("service: service fake: attached"));

  auto hostline = json::Read(ReadText(data + "/host.json"));
  ASSERT_TRUE(hostline);
  EXPECT_TRUE((*hostline)["url"].string().starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(RE2::FullMatch((*hostline)["secret"].string(), "[0-9a-f]{64}"));
  EXPECT_TRUE(RE2::FullMatch((*hostline)["epoch"].string(), "[0-9a-f]{16}"));
  ASSERT_EQ((*hostline)["roots"].array().size(), 1u);
  EXPECT_EQ((*hostline)["roots"][0]["id"].string(), "a1a1a1a1a1a1a1a1");
  EXPECT_EQ((*hostline)["roots"][0]["path"].string(), Notes(f));
  EXPECT_EQ((*hostline)["roots"][0]["url"].string(), fmt::format("http://notes.fernwick.localhost:{}", port));
  auto health = json::Read(ReadText(data + "/health.json"));
  ASSERT_TRUE(health);
  EXPECT_EQ((*health)["body"].string(), "{\"ok\":true,\"roots\":1}");

  std::string other = f.home + "/other";
  WriteText(other + "/b.html", "<p>b</p>");
  ASSERT_EQ(RunFernwick(f, {"serve", other, "--name", "other"}).code, 0);

  WriteText(data + "/script.json", R"({"routes":{"/v1/roots":[
    {"when":"remove","once":true,"body":{"kept":[{"id":"a1a1a1a1a1a1a1a1","unsaved":[{"name":"a.html"}]}]}},
    {"when":"remove","status":500,"body":"down"}]}})");
  RunOutput held = RunFernwick(f, {"stop-serving", "notes"});
  EXPECT_EQ(held.code, 5);
  EXPECT_EQ(held.err, "Some edits in this folder haven't been saved yet. Try again in a moment.\n");
  EXPECT_EQ(Request(port, H("notes.fernwick.localhost"), "/a.html").status, 200);

  RunOutput stopped = RunFernwick(f, {"stop-serving", "notes"});
  EXPECT_EQ(stopped.out, "Stopped serving notes.\n") << stopped.err;
  EXPECT_TRUE(host->WaitForLine(
      "The live-room service did not answer while stopping notes: service /v1/roots answered 500: down"));
  EXPECT_EQ(Request(port, H("notes.fernwick.localhost"), "/a.html").status, 404);

  // What the service was asked, in order: other added, notes removed twice.
  std::vector<std::string> asked;
  for (const std::string& line : base::Split(ReadText(data + "/requests.jsonl"), "\n")) {
    if (line.empty()) continue;
    auto r = json::Read(line);
    ASSERT_TRUE(r);
    EXPECT_TRUE(*(*r)["auth"].AsBool());
    const json::Value& body = (*r)["body"];
    asked.push_back(body.Find("add") ? "add " + body["add"][0]["url"].string() : "remove " + body["remove"][0].string());
  }
  EXPECT_EQ(asked, (std::vector<std::string>{fmt::format("add http://other.fernwick.localhost:{}", port),
                                             "remove a1a1a1a1a1a1a1a1", "remove a1a1a1a1a1a1a1a1"}));

  // With the last folder stopped, the service ends.
  EXPECT_EQ(RunFernwick(f, {"stop-serving", "other"}).out, "Stopped serving other.\n");
  EXPECT_TRUE(host->WaitForLine("The live-room service exited (code 0)"));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
