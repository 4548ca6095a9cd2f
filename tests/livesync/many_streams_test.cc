// The running program under many connections: event streams beside short
// requests, one process holding more connections than its share, and idle
// connections at shutdown.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/livesync/stream_client.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

constexpr char kPage[] =
    "<!DOCTYPE html><html><head><title>t</title></head><body><p>start</p></body></html>";
constexpr char kSameOrigin[] = "Sec-Fetch-Site: same-origin\r\n";
// A request any host answers at once (its status is not the point).
constexpr char kAnyRoute[] = "/";

// A kept-alive loopback connection from a chosen source address.
class KeptConn {
 public:
  KeptConn(int port, const char* source = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    (void)bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~KeptConn() { close(fd_); }
  KeptConn(const KeptConn&) = delete;
  KeptConn& operator=(const KeptConn&) = delete;

  // Sends a GET and reads its answer (a Content-Length body); the status, 0
  // when none came within limit_ms.
  int Get(const std::string& host, const std::string& target, int limit_ms = 20000) {
    if (!ok_) return 0;
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    if (send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return 0;
    std::string got;
    for (;;) {
      size_t end = got.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t cl = got.find("Content-Length: ");
        size_t want = cl == std::string::npos || cl > end ? 0 : std::stoul(got.substr(cl + 16));
        if (got.size() >= end + 4 + want) return std::atoi(got.substr(9, 3).c_str());
      }
      if (!Wait(limit_ms)) return 0;
      char buf[16384];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  // True once the server has read every byte sent on this connection (so it
  // took the connection from the listener's queue and its request is under
  // way), looked up in the kernel's socket table within limit_ms.
  bool ReadByServer(int server_port, int limit_ms = 20000) {
    sockaddr_in me{};
    socklen_t len = sizeof me;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &len) != 0) return false;
    const std::string local = fmt::format(":{:04X} ", server_port);
    const std::string remote = fmt::format(":{:04X} ", ntohs(me.sin_port));
    for (int waited = 0; waited <= limit_ms; waited += 10) {
      for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
          // "sl local rem st tx_queue:rx_queue ...": the server's end has our
          // port as its remote one.
          std::istringstream fields(line);
          std::string sl, loc, rem, st, queues;
          fields >> sl >> loc >> rem >> st >> queues;
          if (!(loc + " ").ends_with(local) || !(rem + " ").ends_with(remote)) continue;
          const size_t colon = queues.find(':');
          if (colon != std::string::npos && std::stoul(queues.substr(colon + 1), nullptr, 16) == 0) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // True when the peer closed the connection within limit_ms.
  bool Closed(int limit_ms = 20000) {
    char buf[4096];
    for (;;) {
      if (!Wait(limit_ms)) return false;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n < 0) return false;
    }
  }
  // True while the peer has not closed it (looked at without waiting).
  bool OpenNow() {
    char c;
    ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  int fd() const { return fd_; }

 private:
  bool Wait(int limit_ms) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, limit_ms) > 0;
  }
  int fd_;
  bool ok_ = false;
};

class ManyConnections : public OpenedPage {
 protected:
  void SetUp() override {
    // The test holds over a thousand sockets, and the host it starts
    // inherits the limit.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &lim);
    ASSERT_GE(lim.rlim_cur, 2500u) << "the descriptor limit is too low for this test";
  }
  // The host's own address, not a site's.
  std::string PlainHost() const { return "127.0.0.1:" + std::to_string(port); }
  std::string EscapedPageURL() const {
    return "http%3A%2F%2F" + site_host.substr(0, site_host.find(':')) + "%3A" +
           site_host.substr(site_host.find(':') + 1) + "%2Fnotes%2Fpage.html";
  }
};

TEST_F(ManyConnections, TwoHundredStreamsLeaveSavesAnsweredAndEndWithTheirPeers) {
  Start(kPage);
  std::vector<std::unique_ptr<StreamClient>> streams;
  for (int i = 0; i < 200; ++i) {
    streams.push_back(std::make_unique<StreamClient>(port, site_host, "/_/sync?document-url=" + EscapedPageURL(),
                                                     kSameOrigin));
    ASSERT_EQ(streams.back()->status(), 200) << "stream " << i;
  }
  // With every stream open, short requests are answered within a second.
  for (int i = 0; i < 20; ++i) {
    auto start = std::chrono::steady_clock::now();
    KeptConn c(port);
    EXPECT_GT(c.Get(PlainHost(), kAnyRoute, 1000), 0) << i;
    EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << i;
  }
  auto start = std::chrono::steady_clock::now();
  RawAnswer saved = Save(kPage, "If-Match: " + etag + "\r\n");
  EXPECT_EQ(saved.status, 200) << saved.body;
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_TRUE(streams.back()->WaitFor("\n\n"));
  // Every peer hangs up; the host keeps answering.
  streams.clear();
  for (int i = 0; i < 20; ++i) {
    KeptConn c(port);
    EXPECT_GT(c.Get(PlainHost(), kAnyRoute), 0) << i;
  }
  auto again = std::make_unique<StreamClient>(port, site_host, "/_/sync?document-url=" + EscapedPageURL(), kSameOrigin);
  EXPECT_EQ(again->status(), 200);
}

TEST_F(ManyConnections, PastItsShareAProcessLosesItsOldestIdleConnections) {
  Start(kPage);
  std::vector<std::unique_ptr<KeptConn>> flood;
  for (int i = 0; i < 1030; ++i) {
    flood.push_back(std::make_unique<KeptConn>(port));
    // Past the share, each new one closes the oldest idle one.
    ASSERT_GT(flood.back()->Get(PlainHost(), kAnyRoute), 0) << "connection " << i;
  }
  KeptConn same(port);
  EXPECT_GT(same.Get(PlainHost(), kAnyRoute), 0);
  EXPECT_TRUE(flood.front()->Closed());
  EXPECT_TRUE(flood.back()->OpenNow());
}

// Waits until the listener on port has no connection waiting to be
// accepted (its receive queue in the kernel's table is empty).
bool AcceptQueueEmpty(int port, int limit_ms = 20000) {
  const std::string local = fmt::format(":{:04X} ", port);
  for (int waited = 0; waited <= limit_ms; waited += 5) {
    bool waiting = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      std::ifstream in(table);
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string sl, loc, rem, st, queues;
        fields >> sl >> loc >> rem >> st >> queues;
        if (st != "0A" || !(loc + " ").ends_with(local)) continue;  // 0A: listening
        const size_t colon = queues.find(':');
        if (colon != std::string::npos && std::stoul(queues.substr(colon + 1), nullptr, 16) != 0) waiting = true;
      }
    }
    if (!waiting) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Another local process opens 2,000 connections and never sends a header:
// it keeps its share (768), its older connections are closed, and this
// process, from the same address, is answered at once all the while.
TEST_F(ManyConnections, OneProcessFloodingSilentConnectionsCostsOnlyItsOwnShare) {
  constexpr int kFlood = 2000;
  constexpr int kShare = 768;
  constexpr int kRequests = 100;
  constexpr auto kEach = std::chrono::milliseconds(50);
  Start(kPage);
  int told[2], heard[2];
  ASSERT_EQ(pipe(told), 0);
  ASSERT_EQ(pipe(heard), 0);
  std::vector<int> fds(kFlood, -1);
  pid_t flooder = fork();
  ASSERT_GE(flooder, 0);
  if (flooder == 0) {
    // The flooding process: only system calls from here on.
    close(told[1]);
    close(heard[0]);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int& fd : fds) {
      fd = socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) _exit(2);
    }
    (void)!write(heard[1], "c", 1);
    char c;
    if (read(told[0], &c, 1) != 1) _exit(3);
    // The oldest ones past the share closed (as they are seen to close,
    // within the header limit), the newest still open.
    char verdict = 'y';
    for (int i = 0; i < kFlood; ++i) {
      pollfd p{fds[i], POLLIN, 0};
      const bool closed = poll(&p, 1, i < kFlood - kShare ? 5000 : 0) == 1;
      if (closed != (i < kFlood - kShare)) {
        verdict = i < kFlood - kShare ? 'o' : 'x';
        break;
      }
    }
    (void)!write(heard[1], &verdict, 1);
    _exit(0);
  }
  close(told[0]);
  close(heard[1]);
  char c = 0;
  pollfd ready{heard[0], POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 60000), 1);
  ASSERT_EQ(read(heard[0], &c, 1), 1);
  ASSERT_EQ(c, 'c') << "the flooding process could not open its connections";
  ASSERT_TRUE(AcceptQueueEmpty(port));
  std::chrono::milliseconds slowest{0};
  for (int i = 0; i < kRequests; ++i) {
    auto start = std::chrono::steady_clock::now();
    KeptConn mine(port);
    ASSERT_GT(mine.Get(PlainHost(), kAnyRoute, 5000), 0) << "request " << i;
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    slowest = std::max(slowest, took);
    EXPECT_LE(took, kEach) << "request " << i;
  }
  ASSERT_EQ(write(told[1], "r", 1), 1);
  ASSERT_EQ(poll(&ready, 1, 60000), 1);
  ASSERT_EQ(read(heard[0], &c, 1), 1);
  EXPECT_EQ(c, 'y') << (c == 'o' ? "a connection past the share stayed open" : "a connection within the share closed");
  int status = 0;
  waitpid(flooder, &status, 0);
  close(told[1]);
  close(heard[0]);
  // The flooding process is named once, with its process id.
  const std::string named = fmt::format("process {} (", flooder);
  int lines = 0;
  std::istringstream log(f.ReadLog());
  for (std::string line; std::getline(log, line);)
    if (line.find(named) != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1) << f.ReadLog();
  fmt::print("slowest of {} requests beside the flood: {} ms\n", kRequests, slowest.count());
}

TEST_F(ManyConnections, ShutdownClosesIdleConnectionsBeforeBusyRequestsEnd) {
  Start(kPage);
  std::vector<std::unique_ptr<KeptConn>> idle;
  for (int i = 0; i < 5; ++i) {
    idle.push_back(std::make_unique<KeptConn>(port));
    ASSERT_GT(idle.back()->Get(PlainHost(), kAnyRoute), 0);
  }
  // A save whose body never comes keeps its request busy.
  KeptConn busy(port);
  std::string head = "POST /_/save/" + token + " HTTP/1.1\r\nHost: " + site_host +
                     "\r\nSec-Fetch-Site: same-origin\r\nIf-Match: " + etag +
                     "\r\nContent-Length: 100000\r\n\r\n<!DOCTYPE html>";
  ASSERT_EQ(send(busy.fd(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  // Only a request the server has begun is busy: one still queued at the
  // listener when it closes is reset with it.
  ASSERT_TRUE(busy.ReadByServer(port));
  ASSERT_EQ(kill(host->pid(), SIGTERM), 0);
  for (auto& c : idle) EXPECT_TRUE(c->Closed());
  // The idle ones closed while the busy one still had its time.
  EXPECT_TRUE(busy.OpenNow());
  EXPECT_EQ(host->Wait(), 0);
  host.reset();
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

class StreamAcrossRestart : public OpenedPage {
 protected:
  std::unique_ptr<StreamClient> Stream() {
    std::string esc = "http%3A%2F%2F" + site_host.substr(0, site_host.find(':')) + "%3A" +
                      site_host.substr(site_host.find(':') + 1) + "%2Fnotes%2Fpage.html";
    auto s = std::make_unique<StreamClient>(port, site_host, "/_/sync?document-url=" + esc,
                                            "Sec-Fetch-Site: same-origin\r\n");
    EXPECT_EQ(s->status(), 200);
    return s;
  }
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST_F(StreamAcrossRestart, AReconnectedStreamHearsOnlyARealOutsideEdit) {
  const std::string marker = "changed on disk outside this tab";
  Start(std::string(kPage));
  RawAnswer saved = Save("<!DOCTYPE html><html><head><title>t</title></head><body><p>saved</p></body></html>",
                         "If-Match: " + etag + "\r\n");
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto before = Stream();
  RestartHost();
  // The tab's stream comes back before its page is loaded again.
  auto s = Stream();
  ASSERT_TRUE(s->WaitFor("\n\n"));
  // The watcher looks at the unchanged file over several of its quiet
  // windows (a busy machine only makes this check weaker).
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  std::ofstream(doc, std::ios::binary | std::ios::trunc)
      << "<!DOCTYPE html><html><head><title>t</title></head><body><p>edited elsewhere</p></body></html>";
  ASSERT_TRUE(s->WaitFor("edited elsewhere")) << s->body();
  ASSERT_TRUE(s->WaitFor(marker)) << s->body();
  EXPECT_EQ(Count(s->body(), marker), 1u) << s->body();
}

}  // namespace
}  // namespace fernwick::testing
