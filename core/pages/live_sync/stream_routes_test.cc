// The stream routes of a mounted site over the shared live sync: a silent
// stream sends keep-alive comments; a stream ends when its document's tabs
// are dropped or live sync shuts down, and its watch is released once; a
// stream that does not read holds up neither the relay nor other streams,
// and gets every frame whole and in order once it reads.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/pages/live_sync/frame.h"
#include "core/pages/live_sync/livesync.h"
#include "core/pages/server/mounted_site.h"

namespace fernwick::livesync {
namespace {

using namespace std::chrono_literals;

// An open GET of a stream whose answer is read as it arrives.
class OpenStream {
 public:
  // rcvbuf: the socket's receive buffer (0: the system's).
  OpenStream(int port, const std::string& host, const std::string& target, int rcvbuf = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nSec-Fetch-Site: same-origin\r\n\r\n";
    (void)!write(fd_, req.data(), req.size());
  }
  ~OpenStream() { close(fd_); }
  // Reads until text arrived (true) or 20 s passed or the peer closed.
  bool WaitFor(const std::string& text) {
    // Each byte is looked at about once: a search goes on where the last
    // one left off.
    size_t from = 0;
    while (got_.find(text, from) == std::string::npos) {
      from = got_.size() >= text.size() ? got_.size() - text.size() + 1 : 0;
      if (!ReadSome()) return false;
    }
    return true;
  }
  // Reads until the answer's last chunk arrived: its handler returned, so
  // the stream has removed its subscriptions.
  bool WaitEnded() { return WaitFor("\r\n0\r\n\r\n"); }
  // Reads until the bytes end with text (true) or 20 s passed or the peer
  // closed; only the end of what came is looked at.
  bool WaitForEnd(const std::string& text) {
    while (!got_.ends_with(text))
      if (!ReadSome()) return false;
    return true;
  }
  const std::string& got() const { return got_; }

 private:
  bool ReadSome() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    char buf[1 << 16];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    got_.append(buf, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  std::string got_;
};

// The body of a chunked answer (after its header), or "<bad chunk>".
std::string Dechunked(const std::string& answer) {
  size_t at = answer.find("\r\n\r\n");
  if (at == std::string::npos) return "<bad chunk>";
  at += 4;
  std::string body;
  while (at < answer.size()) {
    size_t eol = answer.find("\r\n", at);
    if (eol == std::string::npos) return "<bad chunk>";
    const size_t n = std::stoul(answer.substr(at, eol - at), nullptr, 16);
    if (eol + 2 + n + 2 > answer.size() || answer.compare(eol + 2 + n, 2, "\r\n") != 0) return "<bad chunk>";
    body.append(answer, eol + 2, n);
    at = eol + 2 + n + 2;
  }
  return body;
}

// The relayed frames of an event stream's body ("id: N\ndata: {\"html\":...}"),
// without the cursor frame.
std::vector<std::string> RelayedFrames(const std::string& body) {
  std::vector<std::string> out;
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find("\n\n", at);
    if (end == std::string::npos) end = body.size();
    std::string f = body.substr(at, end - at);
    if (f.find("data: {\"html\":") != std::string::npos) out.push_back(std::move(f));
    at = end + 2;
  }
  return out;
}

class StreamRoutes : public server::testing::MountedSite {
 protected:
  void SetUp() override {
    MountedSite::SetUp();
    Options o;
    o.watcher.poll_thread = false;
    o.janitor = false;
    ls = LiveSync::New(store.get(), logger.get(), o);
    link = ls->ForSite(*srv);
    srv->SetLiveNotices(link);
    doc = Open("notes.html", "<html><body>v1</body></html>");
  }
  void TearDown() override {
    StopHTTP();
    link->Detach();
    ls->Shutdown();
  }
  std::unique_ptr<OpenStream> Stream(int rcvbuf = 0) {
    return std::make_unique<OpenStream>(port, host, "/_/sync?document-url=http%3A%2F%2F" + host + "%2Fnotes.html",
                                        rcvbuf);
  }
  std::unique_ptr<LiveSync> ls;
  std::shared_ptr<SiteLink> link;
  std::shared_ptr<server::session::File> doc;
};

TEST_F(StreamRoutes, SilentStreamSendsKeepalives) {
  srv->SetStreamKeepalive(20ms);
  auto s = Stream();
  ASSERT_TRUE(s->WaitFor("\"seq\":"));
  ASSERT_TRUE(s->WaitFor(": keepalive\n\n"));
  EXPECT_EQ(ls->watcher().FollowedCount(), 1u);
}

TEST_F(StreamRoutes, DroppedTabsEndTheStreamAndReleaseItsWatch) {
  auto a = Stream();
  auto b = Stream();
  ASSERT_TRUE(a->WaitFor("\"seq\":"));
  ASSERT_TRUE(b->WaitFor("\"seq\":"));
  EXPECT_EQ(ls->watcher().FollowedCount(), 1u);
  ls->DropSubscribers(doc->Path());
  EXPECT_TRUE(a->WaitEnded());
  EXPECT_TRUE(b->WaitEnded());
  // Each stream removed itself once: nothing follows the document any more.
  EXPECT_EQ(ls->watcher().FollowedCount(), 0u);
}

TEST_F(StreamRoutes, ShutdownEndsOpenStreamsAndRefusesNewOnes) {
  auto a = Stream();
  ASSERT_TRUE(a->WaitFor("\"seq\":"));
  ls->Shutdown();
  EXPECT_TRUE(a->WaitEnded());
  auto late = Stream();
  EXPECT_TRUE(late->WaitEnded());
  EXPECT_NE(late->got().find("event: cursor\n"), std::string::npos) << late->got();
  EXPECT_EQ(ls->watcher().FollowedCount(), 0u);
}

TEST_F(StreamRoutes, AStreamThatDoesNotReadHoldsUpNeitherTheRelayNorOtherStreams) {
  auto reader = Stream();
  auto stalled = Stream(/*rcvbuf=*/4096);
  ASSERT_TRUE(reader->WaitFor("\"seq\":"));
  ASSERT_TRUE(stalled->WaitFor("\"seq\":"));
  // Far more than the stalled stream's socket buffers hold: its frames are
  // written in part, and the rest waits for it to read.
  const int relays = 8;
  std::vector<std::string> pages;
  for (int i = 0; i < relays; ++i) {
    std::string page = fmt::format("<html><body><p id=\"n\">{}</p>", i);
    while (page.size() < (1u << 20)) page += fmt::format("<p class=\"x\">line {} of relay {}</p>\n", page.size(), i);
    page += "</body></html>";
    pages.push_back(std::move(page));
  }
  for (int i = 0; i < relays; ++i) link->Relay(*doc, pages[i], fmt::format("tab-{}", i), "", "");
  // Every relay returned while the stalled stream read nothing.
  const std::string last = fmt::format(",\"sender\":\"tab-{}\",", relays - 1);
  auto stalled_got = std::async(std::launch::async, [&] { return stalled->WaitFor(last) && stalled->WaitForEnd("\n\n\r\n"); });
  ASSERT_TRUE(reader->WaitFor(last));
  ASSERT_TRUE(reader->WaitForEnd("\n\n\r\n"));
  ASSERT_TRUE(stalled_got.get());
  for (const OpenStream* s : {reader.get(), stalled.get()}) {
    std::vector<std::string> frames = RelayedFrames(Dechunked(s->got()));
    ASSERT_EQ(frames.size(), static_cast<size_t>(relays));
    for (int i = 0; i < relays; ++i) {
      const std::string& f = frames[i];
      ASSERT_TRUE(f.starts_with("id: "));
      const std::string id = f.substr(4, f.find('\n') - 4);
      std::string quoted;
      AppendString(&quoted, pages[i]);
      EXPECT_TRUE(f == fmt::format("id: {0}\ndata: {{\"html\":{1},\"sender\":\"tab-{2}\",\"seq\":{0}}}", id, quoted, i))
          << "frame " << i << " of " << (s == reader.get() ? "the reader" : "the stalled stream");
    }
  }
}

// A save names the saving tab's stream: that stream hears of the save without
// its page, on a shared stream (the worker's) or a tab's own; every other
// stream gets the page with the save id.
TEST_F(StreamRoutes, ASaveReachesItsTabsStreamWithoutThePage) {
  const std::string address = "http%3A%2F%2F" + host + "%2Fnotes.html";
  const std::map<std::string, std::string> targets = {
      {"tab-a", "/_/sync?s=saved%3A0%3A" + address + "&stream-id=tab-a"},
      {"tab-b", "/_/sync?s=saved%3A0%3A" + address + "&stream-id=tab-b"},
      {"tab-c", "/_/sync?document-url=" + address + "&lane=saved&resume-id=tab-c&stream-id=tab-c"},
  };
  std::map<std::string, std::unique_ptr<OpenStream>> streams;
  for (const auto& [name, target] : targets) {
    streams[name] = std::make_unique<OpenStream>(port, host, target);
    ASSERT_TRUE(streams[name]->WaitFor("\"seq\":")) << name;
  }
  std::string body = "<html><body>v1</body></html>";
  std::map<std::string, size_t> from;  // where each stream's answer stood before the save
  for (const std::string saver : {"tab-a", "tab-c"}) {
    SCOPED_TRACE(saver);
    for (const auto& [name, s] : streams) from[name] = s->got().size();
    body.insert(body.find("</body>"), "x");
    const std::string save_id = "save-" + saver;
    auto r = server::testing::RawRequest(port, "POST", "/_/save/" + doc->Token(),
                                         {{"Host", host}, {"Sec-Fetch-Site", "same-origin"}, {"Save-ID", save_id},
                                          {"Save-Stream", saver}},
                                         body);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string tail = "\"saveId\":\"" + save_id + "\"}\n\n";
    for (const auto& [name, s] : streams) {
      ASSERT_TRUE(s->WaitFor(tail)) << name << ": " << s->got();
      const std::string frame = s->got().substr(from[name]);
      if (name == saver) {
        EXPECT_EQ(frame.find("\"html\""), std::string::npos) << frame;
        EXPECT_NE(frame.find("data: {\"sender\":\"file-system\",\"seq\":"), std::string::npos) << frame;
      } else {
        EXPECT_NE(frame.find("data: {\"html\":\"<html"), std::string::npos) << frame;
        EXPECT_NE(frame.find(body.substr(body.find("v1"), body.find("</body>") - body.find("v1"))), std::string::npos)
            << frame;
      }
    }
  }
}

}  // namespace
}  // namespace fernwick::livesync
