// Live sync of a folder served by the running program: a stream's cursor,
// a relay reaching the live lane, an outside edit of a stylesheet reaching
// every stream of the folder, and two tabs sharing the served worker in
// headless chromium across a restart of the core.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

// The page's own few lines: it follows its live lane through the served
// worker, relays snapshots on /_/sync and asks the data worker for a room.
const std::string kPage = R"(<!DOCTYPE html>
<html><head><title>served</title></head><body><p>start</p>
<script>
window.seen = []; window.cursors = [];
const w = new SharedWorker("/_/sync/worker.js", { name: "wisp-sync" });
w.port.onmessage = (e) => {
  const m = e.data;
  if (m.type === "frame") { const d = JSON.parse(m.data); if (typeof d.html === "string") seen.push(d.html); }
  if (m.type === "cursor") cursors.push(m);
};
w.port.postMessage({ v: 1, type: "subscribe", document: location.href, lane: "live" });
setInterval(() => w.port.postMessage({ v: 1, type: "ping" }), 20000);
window.hide = () => w.port.postMessage({ v: 1, type: "hidden" });
window.relay = (html) => fetch("/_/sync", { method: "POST",
  headers: { "Content-Type": "application/json", "Document-URL": location.href },
  body: JSON.stringify({ snapshot: html, sender: "A" }) }).then((r) => r.status);
const d = new SharedWorker("/_/sync/data-worker.js", { name: "wisp-sync-data" });
d.port.onmessage = (e) => { if (e.data.type === "gone") window.dataGone = true; };
d.port.postMessage({ v: 2, type: "subscribe", document: location.href, member: { id: "tab" } });
</script></body></html>
)";

class ServedLive : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    notes = f.home + "/notes";
    fs::create_directories(notes);
    std::ofstream(notes + "/a.html", std::ios::binary) << kPage;
    std::ofstream(notes + "/style.css", std::ios::binary) << "body{}";
    f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
    f.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {},
  "workspaceFolders": [{{"id": "a1a1a1a1a1a1a1a1", "path": "{}"}}],
  "servedFolders": [{{"id": "a1a1a1a1a1a1a1a1", "name": "notes", "path": "{}", "serving": true}}]
}})",
                              port, notes, notes));
    StartCore();
  }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Stop(SIGTERM), 0);
    }
  }
  void StartCore() {
    host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine(fmt::format("Serving folder {} at http://notes.fernwick.localhost:{}", notes, port)));
  }
  std::string Host() const { return fmt::format("notes.fernwick.localhost:{}", port); }

  // A stream over a raw socket: reads until its text holds needle.
  struct Stream {
    int fd = -1;
    std::string got;
    ~Stream() {
      if (fd >= 0) ::close(fd);
    }
    bool ReadUntil(std::string_view needle) {
      char buf[8192];
      while (got.find(needle) == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<size_t>(n));
      }
      return true;
    }
  };
  std::unique_ptr<Stream> Open(const std::string& target, const std::string& extra = "") {
    auto s = std::make_unique<Stream>();
    s->fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(s->fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + Host() + "\r\n" + extra + "\r\n";
    EXPECT_EQ(::write(s->fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
    timeval tv{60, 0};
    ::setsockopt(s->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
  }

  HostFolders f;
  std::unique_ptr<HostProcess> host;
  int port = 0;
  std::string notes;
};

TEST_F(ServedLive, StreamsRelaysAndOutsideEditsWithoutTheService) {
  auto live = Open("/_/live-sync/stream?document-url=/a.html");
  ASSERT_TRUE(live->ReadUntil(": connected\n\n")) << live->got;
  EXPECT_NE(live->got.find("X-Accel-Buffering: no"), std::string::npos);
  EXPECT_NE(live->got.find("event: cursor\nid: "), std::string::npos);
  auto shared = Open("/_/sync?s=saved:0:/a.html", "Sec-Fetch-Site: same-origin\r\n");
  ASSERT_TRUE(shared->ReadUntil("{\"sub\":0,\"seq\":"));

  const std::string body = R"({"snapshot":"<html><body>x</body></html>","sender":"t1"})";
  RawAnswer relay = ParseAnswer(RawExchange(
      port, fmt::format("POST /_/sync HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nContent-Type: application/json\r\n"
                        "Sec-Fetch-Site: same-origin\r\nDocument-URL: http://{}/a.html\r\nContent-Length: {}\r\n\r\n{}",
                        Host(), Host(), body.size(), body)));
  EXPECT_EQ(relay.status, 200);
  EXPECT_EQ(relay.body, R"({"success":true})");
  ASSERT_TRUE(live->ReadUntil("data: {\"html\":\"<html><body>x</body></html>\",\"sender\":\"t1\",\"seq\":"));

  std::ofstream(notes + "/style.css", std::ios::binary) << "body{color:red}";
  const std::string notice =
      "data: {\"type\":\"notification\",\"msgType\":\"info\",\"msg\":\"A file this page uses changed, so reload to "
      "get the update.\",\"data\":{\"kind\":\"file-changed\",\"path\":\"/style.css\",\"change\":\"change\"";
  ASSERT_TRUE(live->ReadUntil(notice)) << live->got;
  ASSERT_TRUE(shared->ReadUntil("event: s0\n" + notice)) << shared->got;
  EXPECT_EQ(shared->got.find("<body>x</body>"), std::string::npos) << "the saved lane hears no snapshot";
}

TEST_F(ServedLive, TabsShareTheServedWorkerAcrossARestart) {
  const std::string url = "http://" + Host() + "/a.html";
  auto node = base::LookPath("node");
  ASSERT_TRUE(node) << "node is not installed (scripts/setup installs it)";
  base::ProcessOptions o;
  o.argv = {*node, std::string(SERVED_LIVE_DIR) + "/drive_served_worker.mjs", url};
  o.in = base::Stdio::kPipe;
  o.err = base::Stdio::kInherit;
  auto child = base::Process::Start(o);
  ASSERT_TRUE(child) << child.error().message();
  std::string buf;
  ASSERT_TRUE(ReadLine(child->stdout_fd(), &buf, "restart")) << buf;
  ASSERT_EQ(host->Stop(SIGTERM), 0);
  StartCore();
  EXPECT_TRUE(child->WriteStdin("go\n"));
  child->CloseStdin();
  if (!ReadToEnd(child->stdout_fd(), &buf)) child->KillGroup();
  auto status = child->Wait();
  EXPECT_TRUE(status && status->ok()) << buf;
  auto seen = json::Read(buf.substr(buf.find('{')));
  ASSERT_TRUE(seen && seen->IsObject()) << buf;
  const json::Object& s = seen->object();
  ASSERT_TRUE(s.Find("workers")) << buf;
  EXPECT_EQ(json::WriteScript(*s.Find("workers")), R"(["/_/sync/data-worker.js","/_/sync/worker.js"])");
  EXPECT_EQ(s.Find("relay")->number().value(), 200);
  EXPECT_TRUE(s.Find("dataGone") && s.Find("dataGone")->bool_value());
  EXPECT_GE(s.Find("resync")->number().value(), 1);
  EXPECT_EQ(s.Find("relayAfter")->number().value(), 200);
  EXPECT_EQ(json::WriteScript(*s.Find("seen")),
            R"(["<html><body>from A</body></html>","<html><body>after restart</body></html>"])");
}

}  // namespace
}  // namespace fernwick::testing
