// The stream routes of a mounted site over the shared live sync: a silent
// stream sends keep-alive comments; a stream ends when its document's tabs
// are dropped or live sync shuts down, and its watch is released once.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "core/livesync/livesync.h"
#include "core/server/mounted_site.h"

namespace fernwick::livesync {
namespace {

using namespace std::chrono_literals;

// An open GET of a stream whose answer is read as it arrives.
class OpenStream {
 public:
  OpenStream(int port, const std::string& host, const std::string& target) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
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
    while (got_.find(text) == std::string::npos)
      if (!ReadSome()) return false;
    return true;
  }
  // Reads until the answer's last chunk arrived: its handler returned, so
  // the stream has removed its subscriptions.
  bool WaitEnded() { return WaitFor("\r\n0\r\n\r\n"); }
  const std::string& got() const { return got_; }

 private:
  bool ReadSome() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    got_.append(buf, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  std::string got_;
};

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
  std::unique_ptr<OpenStream> Stream() {
    return std::make_unique<OpenStream>(port, host, "/_/sync?document-url=http%3A%2F%2F" + host + "%2Fnotes.html");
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
