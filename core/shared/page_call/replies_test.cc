#include "core/shared/page_call/replies.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "lib/http/listener.h"
#include "lib/http/recorder.h"
#include "lib/http/server.h"

namespace fernwick::pagecall {
namespace {

using namespace std::chrono_literals;

TEST(PageCall, AppWindowsAndJsonReplies) {
  struct Case {
    std::string agent;
    bool want;
  };
  const Case cases[] = {
      {"Mozilla/5.0 FernwickApp/1.2 Chrome/120", true},
      {"FernwickApp/", true},
      {"Mozilla/5.0 FernwickApp 1.2", false},
      {"", false},
  };
  for (const auto& c : cases) {
    http::Request r = http::Request::Make("POST", "/_/page/call");
    if (!c.agent.empty()) r.header.Set("User-Agent", c.agent);
    EXPECT_EQ(FromAppWindow(r), c.want) << c.agent;
  }
  http::ResponseRecorder w;
  Reply(w, 409, R"({"code":"x"})");
  EXPECT_EQ(w.status(), 409);
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "application/json");
  EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-store");
  EXPECT_EQ(w.body(), R"({"code":"x"})");
}

TEST(PageCall, BoundWorkEndsBeforeTheReplyMust) {
  http::Request r = http::Request::Make("POST", "/_/page/call");
  base::Context parent = base::WithCancel(base::Background());
  r.set_context(parent);
  http::ResponseRecorder w;
  auto before = std::chrono::steady_clock::now();
  base::Context ctx = Bound(w, r);
  ASSERT_TRUE(ctx.Deadline());
  EXPECT_GE(*ctx.Deadline(), before + kWorkWithin);
  EXPECT_LT(*ctx.Deadline(), before + kReplyWithin);
  EXPECT_FALSE(ctx.Done());
  parent.Cancel();  // the client went away
  EXPECT_TRUE(ctx.Done());
}

// A plain loopback client that can go away mid-stream.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~RawClient() { Close(); }
  void Send(std::string_view s) { EXPECT_EQ(::write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Reads until the text holds what.
  std::string ReadUntil(std::string_view what) {
    while (got_.find(what) == std::string::npos) {
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string got_;
};

TEST(PageCall, StreamSendsItsHeaderFirstAndNoticesTheClientLeaving) {
  std::promise<void> header_read, client_gone;
  std::shared_future<void> header_read_f = header_read.get_future().share();
  std::shared_future<void> client_gone_f = client_gone.get_future().share();
  std::promise<std::pair<bool, bool>> outcome;  // (first send, a later send failed)
  http::ServerOptions opts;
  opts.handler = [&](http::ResponseWriter& w, http::Request&) {
    Stream(w, [&](const Send& send) {
      header_read_f.wait();
      bool first = send(R"({"kind":"started"})");
      client_gone_f.wait();
      bool failed = false;
      for (int i = 0; i < 100000 && !failed; ++i) failed = !send(R"({"kind":"progress"})");
      outcome.set_value({first, failed});
    });
  };
  http::Server server(std::move(opts));
  auto listener = http::ListenTCP("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  int port = http::ListenerPort(**listener);
  server.Serve(*listener);

  RawClient c(port);
  c.Send("GET /_/page/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::string head = c.ReadUntil("\r\n\r\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
  EXPECT_NE(head.find("Content-Type: application/x-ndjson\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Cache-Control: no-store\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("started"), std::string::npos);
  header_read.set_value();
  std::string body = c.ReadUntil("{\"kind\":\"started\"}\n");
  EXPECT_NE(body.find("{\"kind\":\"started\"}\n"), std::string::npos) << body;
  c.Close();
  client_gone.set_value();
  auto got = outcome.get_future().get();
  EXPECT_TRUE(got.first);
  EXPECT_TRUE(got.second);
  server.Close();
}

}  // namespace
}  // namespace fernwick::pagecall
