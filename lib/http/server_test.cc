#include "lib/http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lib/http/router.h"
#include "lib/http/serve_content.h"

namespace http {
namespace {

using namespace std::chrono_literals;

// A blocking test client that speaks raw bytes, so that the tests see
// exactly what the server sends.
class RawConn {
 public:
  // source: an IPv4 loopback address to connect from ("127.0.0.2"), so that
  // a test has more than one peer.
  explicit RawConn(int port, bool v6 = false, const char* source = nullptr) {
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};  // a broken server fails the test instead of hanging it
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (source && !v6) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source, &from.sin_addr);
      (void)::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    int rc;
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(static_cast<uint16_t>(port));
      a.sin6_addr = in6addr_loopback;
      rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    connected_ = rc == 0;
  }
  ~RawConn() { ::close(fd_); }

  bool connected() const { return connected_; }
  void Send(std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      s.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Reads more bytes into the buffer; false at EOF or error.
  bool Fill() {
    char tmp[65536];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }
  std::string ReadLine() {
    for (;;) {
      size_t nl = buf_.find("\r\n");
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        return line;
      }
      if (!Fill()) return "<eof>";
    }
  }
  std::string ReadN(size_t n) {
    while (buf_.size() < n)
      if (!Fill()) break;
    std::string out = buf_.substr(0, n);
    buf_.erase(0, out.size());
    return out;
  }
  // True when the server closed the connection (after any buffered bytes).
  bool AtEOF() { return buf_.empty() && !Fill(); }
  // True when the server closed the connection: the end of the stream is
  // read, not a time-out.
  bool SawClose() {
    char tmp[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }
  // Bytes received in total so far and not consumed.
  const std::string& buffered() const { return buf_; }
  // Sends the end of the stream; the answer can still be read.
  void CloseWrite() { ::shutdown(fd_, SHUT_WR); }

  struct Response {
    int status = 0;
    Header header;
    std::string body;
  };
  Response Read(bool head = false) {
    Response r;
    for (;;) {
      std::string status = ReadLine();
      if (status.size() < 12) return r;
      r.status = std::stoi(status.substr(9, 3));
      r.header = Header();
      for (std::string line = ReadLine(); !line.empty() && line != "<eof>"; line = ReadLine()) {
        size_t colon = line.find(':');
        r.header.Add(line.substr(0, colon), line.substr(colon + 2));
      }
      if (r.status >= 200) break;
    }
    if (head || r.status == 304 || r.status == 204) return r;
    if (EqualFold(r.header.Get("Transfer-Encoding"), "chunked")) {
      for (;;) {
        size_t n = std::stoul(ReadLine(), nullptr, 16);
        if (n == 0) {
          ReadLine();
          break;
        }
        r.body += ReadN(n);
        ReadLine();
      }
    } else if (r.header.Has("Content-Length")) {
      r.body = ReadN(std::stoul(r.header.Get("Content-Length")));
    } else {
      while (Fill()) {
      }
      r.body.swap(buf_);
    }
    return r;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buf_;
};

// A gate a handler waits at until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard lk(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The server of these tests: loopback listeners plus the in-process tunnel
// listener, all served by one Server.
struct TestServer {
  explicit TestServer(Handler h, ServerOptions o = {}) {
    auto l = ListenLoopback(0);
    EXPECT_TRUE(l.has_value());
    listeners = *l;
    port = listeners.port;
    tunnel = std::make_shared<InProcessListener>(listeners.v4->Addr());
    o.handler = std::move(h);
    server = std::make_unique<Server>(std::move(o));
    server->Serve(accept_hook ? WithAcceptHook(listeners.v4, accept_hook) : listeners.v4);
    if (listeners.v6) server->Serve(listeners.v6);
    server->Serve(tunnel);
  }
  LoopbackListeners listeners;
  std::shared_ptr<InProcessListener> tunnel;
  AcceptHook accept_hook;
  int port = 0;
  std::unique_ptr<Server> server;
};

std::string Get(std::string_view path, std::string_view extra = "") {
  return fmt::format("GET {} HTTP/1.1\r\nHost: s.localhost\r\n{}\r\n", path, extra);
}

TEST(ServerTest, RoutesHeadNotFoundAndMethodNotAllowedOverLoopback) {
  Router router;
  router.MustHandle("GET /doc/{name}", [](ResponseWriter& w, Request& r) {
    w.header().Set("Content-Type", "text/plain");
    // A value with a line break is cut there: it cannot add a field.
    w.header().Set("X-Name", r.PathValue("name") + "\r\nX-Injected: 1");
    w.header().Set("X-Other", "o\nX-Injected: 2");
    (void)w.Write("doc " + r.PathValue("name") + " q=" + r.QueryValue("q"));
  });
  router.MustHandle("POST /doc/{name}", [](ResponseWriter& w, Request&) { w.WriteHeader(204); });
  router.MustHandle("GET /{$}", [](ResponseWriter& w, Request& r) { (void)w.Write("root " + r.remote_addr); });
  TestServer ts(router.AsHandler());

  RawConn c(ts.port);
  ASSERT_TRUE(c.connected());
  c.Send(Get("/doc/a%20b?q=x+y"));
  auto r = c.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "doc a b q=x y");
  EXPECT_EQ(r.header.Get("Content-Length"), "13");
  EXPECT_TRUE(r.header.Has("Date"));
  EXPECT_EQ(r.header.Get("X-Name"), "a b");
  EXPECT_EQ(r.header.Get("X-Other"), "o");
  EXPECT_FALSE(r.header.Has("X-Injected"));

  // HEAD: the GET handler runs, the length stays, no body is sent.
  c.Send("HEAD /doc/a HTTP/1.1\r\nHost: s\r\n\r\n");
  auto h = c.Read(/*head=*/true);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.header.Get("Content-Length"), "8");  // "doc a q="

  // Two pipelined requests on the same kept-alive connection, answered in order.
  c.Send(Get("/nothing") + "PUT /doc/a HTTP/1.1\r\nHost: s\r\nContent-Length: 3\r\n\r\nabc");
  auto nf = c.Read();
  EXPECT_EQ(nf.status, 404);
  EXPECT_EQ(nf.body, "404 page not found\n");
  auto na = c.Read();
  EXPECT_EQ(na.status, 405);
  EXPECT_EQ(na.header.Get("Allow"), "GET, HEAD, POST");
  c.Send(Get("/"));
  auto root = c.Read();
  EXPECT_TRUE(root.body.starts_with("root 127.0.0.1:"));
  EXPECT_EQ(root.header.Get("Content-Type"), "text/plain; charset=utf-8");  // sniffed

  if (ts.listeners.v6) {
    RawConn c6(ts.port, /*v6=*/true);
    ASSERT_TRUE(c6.connected());
    c6.Send(Get("/"));
    EXPECT_TRUE(c6.Read().body.starts_with("root [::1]:"));
  }
}

TEST(ServerTest, BodyOneByteOverItsLimitIsTooLargeAndServerStaysHealthy) {
  constexpr int64_t kLimit = 16;
  auto handler = [](ResponseWriter& w, Request& r) {
    r.LimitBody(kLimit);
    auto body = ReadAll(r.body());
    if (!body) {
      Error(w, body.error().Is(base::kTooLarge) ? "too large" : body.error().message(),
            body.error().Is(base::kTooLarge) ? 413 : 400);
      return;
    }
    (void)w.Write("got " + *body);
  };
  TestServer ts(handler);
  auto post = [](std::string body) {
    return fmt::format("POST /u HTTP/1.1\r\nHost: s\r\nContent-Length: {}\r\n\r\n{}", body.size(), body);
  };
  std::string at_limit(kLimit, 'a');
  {
    RawConn c(ts.port);
    c.Send(post(at_limit));
    auto r = c.Read();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "got " + at_limit);
    c.Send(post(at_limit + "b"));
    auto over = c.Read();
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.header.Get("Connection"), "close");
    EXPECT_TRUE(c.AtEOF());
  }
  {
    // The same limit over a chunked body.
    RawConn c(ts.port);
    c.Send("POST /u HTTP/1.1\r\nHost: s\r\nTransfer-Encoding: chunked\r\n\r\n8\r\naaaaaaaa\r\n9\r\naaaaaaaab\r\n0\r\n\r\n");
    EXPECT_EQ(c.Read().status, 413);
  }
  RawConn again(ts.port);
  again.Send(post("ok"));
  EXPECT_EQ(again.Read().body, "got ok");
}

TEST(ServerTest, RefusedConnectionReceivesNoByte) {
  std::atomic<int> handled{0};
  std::atomic<int> asked{0};
  std::string seen_remote;
  std::mutex mu;
  auto l = ListenLoopback(0);
  ASSERT_TRUE(l.has_value());
  auto hooked = WithAcceptHook(l->v4, [&](const Conn& c) {
    std::lock_guard lk(mu);
    seen_remote = c.remote_addr();
    ++asked;
    return false;
  });
  ServerOptions o;
  o.handler = [&](ResponseWriter& w, Request&) {
    ++handled;
    (void)w.Write("secret");
  };
  Server server(o);
  server.Serve(hooked);
  RawConn c(l->port);
  ASSERT_TRUE(c.connected());
  c.Send(Get("/"));
  EXPECT_TRUE(c.AtEOF());
  EXPECT_TRUE(c.buffered().empty());
  EXPECT_EQ(handled.load(), 0);
  EXPECT_EQ(asked.load(), 1);
  std::lock_guard lk(mu);
  EXPECT_TRUE(seen_remote.starts_with("127.0.0.1:"));
}

TEST(ServerTest, ConnectIsTunnelledBackIntoTheSameServer) {
  std::shared_ptr<InProcessListener> tunnel;
  auto handler = [&](ResponseWriter& w, Request& r) {
    if (r.method == "CONNECT") {
      if (r.conn().tunnelled) {
        Error(w, "Forbidden", 403);  // no tunnel inside a tunnel
        return;
      }
      auto conn = w.Hijack();
      ASSERT_TRUE(conn.has_value());
      ASSERT_TRUE((*conn)->Write("HTTP/1.1 200 Connection Established\r\n\r\n").has_value());
      (*conn)->set_tunnelled(true);
      tunnel->Push(std::move(*conn));
      return;
    }
    (void)w.Write(fmt::format("{} host={} tunnelled={}", r.path(), r.host, r.conn().tunnelled));
  };
  TestServer ts(handler);
  tunnel = ts.tunnel;
  RawConn c(ts.port);
  std::string authority = fmt::format("site.localhost:{}", ts.port);
  // The inner request follows right behind the CONNECT, before the 200 came.
  c.Send(fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\nGET /inner HTTP/1.1\r\nHost: {0}\r\n\r\n", authority));
  EXPECT_EQ(c.ReadN(39), "HTTP/1.1 200 Connection Established\r\n\r\n");
  auto inner = c.Read();
  EXPECT_EQ(inner.status, 200);
  EXPECT_EQ(inner.body, fmt::format("/inner host={} tunnelled=true", authority));
  c.Send(fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\n", authority));
  EXPECT_EQ(c.Read().status, 403);

  RawConn plain(ts.port);
  plain.Send(Get("/outer"));
  EXPECT_EQ(plain.Read().body, "/outer host=s.localhost tunnelled=false");
}

TEST(ServerTest, StreamingAnswerIsReadableLineByLineBeforeItEnds) {
  Gate gate;
  auto handler = [&](ResponseWriter& w, Request&) {
    w.header().Set("Content-Type", "application/x-ndjson");
    (void)w.Write("{\"type\":\"snapshot\"}\n");
    ASSERT_TRUE(w.Flush().has_value());
    gate.Wait();
    (void)w.Write("{\"type\":\"bye\"}\n");
  };
  TestServer ts(handler);
  RawConn c(ts.port);
  c.Send(Get("/events"));
  EXPECT_EQ(c.ReadLine(), "HTTP/1.1 200 OK");
  std::string line;
  bool chunked = false;
  while (!(line = c.ReadLine()).empty() && line != "<eof>") chunked |= line == "Transfer-Encoding: chunked";
  EXPECT_TRUE(chunked);
  EXPECT_EQ(c.ReadLine(), "14");
  EXPECT_EQ(c.ReadLine(), "{\"type\":\"snapshot\"}\n");  // arrives while the handler still waits
  gate.Open();
  EXPECT_EQ(c.ReadLine(), "f");
  EXPECT_EQ(c.ReadLine(), "{\"type\":\"bye\"}\n");
  EXPECT_EQ(c.ReadLine(), "0");
}

TEST(ServerTest, ClientGoingAwayEndsTheRequestContext) {
  std::promise<bool> ended;
  auto handler = [&](ResponseWriter& w, Request& r) {
    (void)w.Flush();
    ended.set_value(r.context().WaitFor(10s));
  };
  TestServer ts(handler);
  {
    RawConn c(ts.port);
    c.Send(Get("/wait"));
    c.ReadLine();  // the header was flushed: the handler is running
  }
  EXPECT_TRUE(ended.get_future().get());
}

TEST(ServerTest, ClientGoingAwayEndsAHandlerThatSentNothingAndOneAfterAPipelinedRequest) {
  struct Case {
    const char* name;
    bool earlier_request;  // pipelined before it on the same connection
    bool flush;            // the handler flushes its header before waiting
  };
  for (const Case& k : {Case{"fresh, silent", false, false}, Case{"pipelined, silent", true, false},
                        Case{"pipelined, flushed", true, true}}) {
    std::promise<bool> ended;
    std::promise<void> entered;
    auto handler = [&](ResponseWriter& w, Request& r) {
      if (r.path() == "/short") {
        (void)w.Write("ok");
        return;
      }
      if (k.flush) (void)w.Flush();
      entered.set_value();
      ended.set_value(r.context().WaitFor(10s));
    };
    TestServer ts(handler);
    {
      RawConn c(ts.port);
      // The earlier request comes in the same bytes: one worker serves both.
      c.Send(k.earlier_request ? Get("/short") + Get("/wait") : Get("/wait"));
      if (k.earlier_request) {
        ASSERT_EQ(c.Read().body, "ok") << k.name;
      }
      entered.get_future().wait();
    }
    EXPECT_TRUE(ended.get_future().get()) << k.name;
  }
}

TEST(ServerTest, ShutdownCancelsAHandlerPastItsDeadlineAndReturnsAfterItEnded) {
  std::promise<void> entered;
  std::atomic<bool> returned{false};
  auto handler = [&](ResponseWriter& w, Request& r) {
    if (r.path() == "/quick") {
      (void)w.Write("quick");
      return;
    }
    entered.set_value();
    r.context().Wait();  // blocked until the server cuts it
    returned = true;
  };
  auto ts = std::make_unique<TestServer>(handler);
  RawConn idle(ts->port);
  idle.Send(Get("/quick"));
  EXPECT_EQ(idle.Read().body, "quick");
  RawConn busy(ts->port);
  busy.Send(Get("/block"));
  entered.get_future().wait();

  auto s = ts->server->Shutdown(std::chrono::steady_clock::now() + 100ms);
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().Is(base::kTimeout));
  EXPECT_EQ(s.error().message(), "http: shutdown deadline passed: 1 requests cut");
  EXPECT_TRUE(returned.load());  // joined, not left running
  EXPECT_EQ(ts->server->worker_threads(), 0u);
  EXPECT_TRUE(idle.AtEOF());  // the idle kept-alive connection was closed
  EXPECT_TRUE(busy.AtEOF());
  RawConn late(ts->port);
  late.Send(Get("/quick"));
  EXPECT_TRUE(late.AtEOF());  // nothing accepts any more
  ts.reset();
}

TEST(ServerTest, GracefulShutdownLetsARunningHandlerFinish) {
  Gate release;
  std::promise<void> entered;
  auto handler = [&](ResponseWriter& w, Request&) {
    entered.set_value();
    release.Wait();
    (void)w.Write("finished");
  };
  TestServer ts(handler);
  RawConn c(ts.port);
  c.Send(Get("/"));
  entered.get_future().wait();
  auto done = std::async(std::launch::async, [&] { return ts.server->Shutdown(std::chrono::steady_clock::now() + 30s); });
  release.Open();
  EXPECT_TRUE(done.get().has_value());
  auto r = c.Read();
  EXPECT_EQ(r.body, "finished");
  EXPECT_TRUE(c.AtEOF());  // not kept alive past the shutdown
}

TEST(ServerTest, ReadHeaderTimeoutClosesASlowClient) {
  ServerOptions o;
  o.read_header_timeout = 100ms;
  TestServer ts([](ResponseWriter& w, Request&) { (void)w.Write("x"); }, o);
  RawConn c(ts.port);
  c.Send("GET / HTTP/1.1\r\nHost: s\r\n");  // never finishes its header
  EXPECT_TRUE(c.AtEOF());
}

TEST(ServerTest, ExpectContinueAndChunkedBodies) {
  auto handler = [](ResponseWriter& w, Request& r) {
    auto body = ReadAll(r.body());
    (void)w.Write(fmt::format("len={} cl={} body={}", body ? body->size() : 0, r.content_length, body.value_or("")));
  };
  TestServer ts(handler);
  RawConn c(ts.port);
  c.Send("POST / HTTP/1.1\r\nHost: s\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(c.ReadLine(), "HTTP/1.1 100 Continue");
  EXPECT_EQ(c.ReadLine(), "");
  c.Send("hello");
  EXPECT_EQ(c.Read().body, "len=5 cl=5 body=hello");
  c.Send("POST / HTTP/1.1\r\nHost: s\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  EXPECT_EQ(c.Read().body, "len=5 cl=-1 body=abcde");
  c.Send("GET / HTTP/1.1\r\n\r\n");  // HTTP/1.1 without Host
  EXPECT_EQ(c.Read().status, 400);
}

// A body of a declared length ends at its length however the handler reads
// it: a request sent right behind it is the next request, what a handler
// leaves unread is read away before it, and a body cut short is an error
// of its own for the handler.
TEST(ServerTest, BodiesOfADeclaredLengthEndAtTheirLength) {
  auto pattern = [](size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
  };
  auto handler = [&](ResponseWriter& w, Request& r) {
    // "/read/N": reads of N bytes, at most 10 of them for "/some/N".
    const bool some = r.url.path.starts_with("/some/");
    const size_t step = r.url.path.size() > 6 ? std::stoul(r.url.path.substr(6)) : 1;
    std::string got, buf(step, '\0');
    std::string error;
    for (int reads = 0; !some || reads < 10; reads++) {
      auto n = r.body().Read(buf.data(), buf.size());
      if (!n) {
        error = n.error().message();
        break;
      }
      if (*n == 0) break;
      got.append(buf.data(), *n);
    }
    const bool same = got == pattern(got.size());
    (void)w.Write(fmt::format("{} {} {} {}", r.url.path, got.size(), same ? "same" : "other", error));
  };
  TestServer ts(handler);
  auto post = [&](std::string_view path, size_t length) {
    return fmt::format("POST {} HTTP/1.1\r\nHost: s\r\nContent-Length: {}\r\n\r\n", path, length) + pattern(length);
  };
  const struct {
    std::string path;
    size_t length;
    std::string answer;
  } cases[] = {
      {"/read/7", 300000, "/read/7 300000 same "},
      {"/read/1048576", 300000, "/read/1048576 300000 same "},
      {"/read/65536", 0, "/read/65536 0 same "},
      {"/some/100", 200000, "/some/100 1000 same "},
  };
  RawConn c(ts.port);
  for (const auto& k : cases) {
    // The next request follows in the same write.
    c.Send(post(k.path, k.length) + Get("/after"));
    EXPECT_EQ(c.Read().body, k.answer) << k.path;
    EXPECT_EQ(c.Read().body, "/after 0 same ") << k.path;
  }
  RawConn cut(ts.port);
  cut.Send(post("/read/4096", 50000).substr(0, 20000));
  cut.CloseWrite();
  const std::string answer = cut.Read().body;
  EXPECT_TRUE(answer.starts_with("/read/4096 ")) << answer;
  EXPECT_TRUE(answer.ends_with(" same http: unexpected end of request body")) << answer;
}

}  // namespace
}  // namespace http

namespace http {
namespace {

TEST(ServerTest, MalformedRequestsAreRefused) {
  ServerOptions o;
  o.max_header_bytes = 4096;
  std::atomic<int> handled{0};
  TestServer ts(
      [&](ResponseWriter& w, Request&) {
        ++handled;
        (void)w.Write("x");
      },
      o);
  struct {
    std::string name, request;
    int status;
  } cases[] = {
      {"two lengths", "POST / HTTP/1.1\r\nHost: s\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400},
      {"length and chunked",
       "POST / HTTP/1.1\r\nHost: s\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"line without colon", "GET / HTTP/1.1\r\nHost: s\r\nbroken line\r\n\r\n", 400},
      {"space in target", "GET /a b HTTP/1.1\r\nHost: s\r\n\r\n", 400},
      {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"header too large", "GET / HTTP/1.1\r\nHost: s\r\nX-Big: " + std::string(8000, 'a') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    RawConn conn(ts.port);
    conn.Send(c.request);
    EXPECT_EQ(conn.Read().status, c.status) << c.name;
    EXPECT_TRUE(conn.AtEOF()) << c.name;
  }
  EXPECT_EQ(handled.load(), 0);
}

TEST(ServerTest, OversizedHeadersGet431AndTheServerKeepsServing) {
  std::vector<std::string> log;
  std::mutex log_mu;
  ServerOptions o;
  o.log = [&](std::string_view line) {
    std::lock_guard lk(log_mu);
    log.emplace_back(line);
  };
  TestServer ts([](ResponseWriter& w, Request&) { (void)w.Write("ok"); }, o);
  std::string many;
  while (many.size() <= (1u << 20)) many += fmt::format("X-Field-{}: {}\r\n", many.size(), std::string(1000, 'v'));
  struct {
    std::string name, fields;
  } cases[] = {
      {"one line of 64 KiB + 1", "X-Big: " + std::string(65536 + 1, 'a') + "\r\n"},
      {"one name of 64 KiB + 1", std::string(65536 + 1, 'n') + ": v\r\n"},
      {"1 MiB of lines", many},
  };
  for (const auto& c : cases) {
    RawConn conn(ts.port);
    conn.Send("GET / HTTP/1.1\r\nHost: s\r\n" + c.fields + "\r\n");
    EXPECT_EQ(conn.Read().status, 431) << c.name;
    EXPECT_TRUE(conn.AtEOF()) << c.name;
    RawConn next(ts.port);
    next.Send(Get("/"));
    EXPECT_EQ(next.Read().body, "ok") << c.name;
  }
  std::lock_guard lk(log_mu);
  ASSERT_EQ(log.size(), std::size(cases));  // one line for each refusal
  for (const auto& line : log) EXPECT_TRUE(line.starts_with("http: request from 127.0.0.1:")) << line;
}

TEST(ServerTest, BadChunkingEndsTheConnectionWithOneLogLine) {
  std::vector<std::string> log;
  std::mutex log_mu;
  ServerOptions o;
  o.log = [&](std::string_view line) {
    std::lock_guard lk(log_mu);
    log.emplace_back(line);
  };
  auto handler = [](ResponseWriter& w, Request& r) {
    if (r.path() == "/read") {
      auto body = ReadAll(r.body());
      if (!body) return Error(w, "bad body", 400);
    }
    (void)w.Write("ok");
  };
  TestServer ts(handler, o);
  const std::string bad = "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\nmore\r\n0\r\n\r\n";
  for (const char* path : {"/read", "/ignore"}) {
    RawConn c(ts.port);
    c.Send(fmt::format("POST {} HTTP/1.1\r\nHost: s\r\n{}", path, bad));
    EXPECT_EQ(c.Read().status, path == std::string("/read") ? 400 : 200) << path;
    EXPECT_TRUE(c.AtEOF()) << path;
  }
  RawConn next(ts.port);
  next.Send(Get("/"));
  EXPECT_EQ(next.Read().body, "ok");
  std::lock_guard lk(log_mu);
  ASSERT_EQ(log.size(), 2u);
  for (const auto& line : log) EXPECT_NE(line.find("bad request body"), std::string::npos) << line;
}

TEST(ServerTest, AThreadThatCannotStartDropsOnlyThatConnection) {
  std::atomic<bool> fail{true};
  std::promise<std::string> logged;
  ServerOptions o;
  o.fail_thread_start = [&] { return fail.load(); };
  o.log = [&](std::string_view line) {
    if (line.find("no worker") != std::string_view::npos) logged.set_value(std::string(line));
  };
  TestServer ts([](ResponseWriter& w, Request&) { (void)w.Write("ok"); }, o);
  RawConn dropped(ts.port);
  dropped.Send(Get("/"));
  EXPECT_TRUE(dropped.AtEOF());
  EXPECT_TRUE(logged.get_future().get().starts_with("http: no worker for the connection from 127.0.0.1:"));
  fail = false;
  RawConn served(ts.port);
  served.Send(Get("/"));
  EXPECT_EQ(served.Read().body, "ok");
}

// Threads of this process now.
size_t ThreadCount() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
  return n;
}

TEST(ServerTest, IdleKeptAliveConnectionsHoldNoThreads) {
  constexpr size_t kIdle = 2000;
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = std::max<rlim_t>(lim.rlim_cur, std::min<rlim_t>(lim.rlim_max, 3 * kIdle + 256));
  setrlimit(RLIMIT_NOFILE, &lim);
  ASSERT_GE(lim.rlim_cur, 2 * kIdle + 64) << "the descriptor limit is too low for this test";

  size_t before = ThreadCount();
  ServerOptions o;
  o.max_connections = kIdle + 16;
  o.min_workers = 2;
  o.worker_idle_time = 50ms;
  TestServer ts([](ResponseWriter& w, Request&) { (void)w.Write("ok"); }, o);
  std::vector<std::unique_ptr<RawConn>> idle;
  for (size_t i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawConn>(ts.port));
    idle.back()->Send(Get("/"));
    ASSERT_EQ(idle.back()->Read().body, "ok") << i;
  }
  EXPECT_EQ(ts.server->open_connections(), kIdle);
  // Workers started while the connections came in end once idle; nothing
  // announces that, so it is looked for (for at most half a minute).
  auto give_up = std::chrono::steady_clock::now() + 30s;
  while (ts.server->worker_threads() > o.min_workers && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ts.server->worker_threads(), o.min_workers);
  // Three accept threads (127.0.0.1, [::1], the tunnel) and the pool's
  // floor; the pool's monitor ends as an idle worker does.
  while (ThreadCount() > before + 3 + o.min_workers && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  EXPECT_LE(ThreadCount(), before + 3 + o.min_workers);
  RawConn fresh(ts.port);
  fresh.Send(Get("/"));
  EXPECT_EQ(fresh.Read().body, "ok");
  idle[0]->Send(Get("/"));  // and the idle ones are still served
  EXPECT_EQ(idle[0]->Read().body, "ok");
}

TEST(ServerTest, WriteDeadlineEndsAnAnswerToAClientThatStopsReading) {
  std::promise<base::Status> result;
  auto handler = [&](ResponseWriter& w, Request& r) {
    if (r.path() == "/ok") {
      (void)w.Write("ok");
      return;
    }
    ASSERT_TRUE(w.SetWriteDeadline(std::chrono::steady_clock::now() + 100ms).has_value());
    std::string block(1 << 20, 'x');
    base::Status s;
    for (int i = 0; i < 4096 && s; ++i) s = w.Write(block);  // far more than socket buffers hold
    result.set_value(s);
  };
  TestServer ts(handler);
  RawConn stalled(ts.port);
  stalled.Send(Get("/big"));  // and never reads
  base::Status s = result.get_future().get();
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().Is(base::kTimeout)) << s.error().message();
  RawConn other(ts.port);
  other.Send(Get("/ok"));
  EXPECT_EQ(other.Read().body, "ok");
}

TEST(ServerTest, FilesGoOutWholeAndInRangesOnOneKeptAliveConnection) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::string data;
  for (int i = 0; data.size() < 300000; ++i) data += fmt::format("{},", i);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fflush(f);
  FileSource file(::fileno(f), static_cast<int64_t>(data.size()));
  std::atomic<int64_t> recorded{0};
  auto handler = [&](ResponseWriter& w, Request& r) {
    StatusRecorder rec(w);
    ServeContent(rec, r, "numbers.txt", std::nullopt, file);
    recorded = rec.bytes();
  };
  TestServer ts(handler);
  RawConn c(ts.port);
  c.Send(Get("/numbers.txt"));
  auto whole = c.Read();
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, data);
  // The handler records the count once the answer is out: the client may
  // have read it all before then.
  for (int i = 0; i < 500 && recorded.load() != static_cast<int64_t>(data.size()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(recorded.load(), static_cast<int64_t>(data.size()));
  c.Send(Get("/numbers.txt", "Range: bytes=100000-100009\r\n"));
  auto part = c.Read();
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, data.substr(100000, 10));
  c.Send(Get("/numbers.txt", "Range: bytes=\r\n"));  // no range named: the whole file
  EXPECT_EQ(c.Read().body, data);
  std::fclose(f);
}

// Files written straight from their descriptor: small ones with their
// header in one write, larger ones from the file; a section from inside the
// file; a file shorter than the length told ends its connection short.
TEST(ServerTest, FileAnswersOfEverySizeAndAFileShorterThanTold) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::string data;
  for (int i = 0; data.size() < 100000; ++i) data += fmt::format("{};", i);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fflush(f);
  struct Case {
    int64_t offset, length, told;  // told: the Content-Length set
  } cases[] = {{0, 1, 1},          {0, 16384, 16384},        {0, 16385, 16385}, {5, 100, 100},
               {90000, 9000, 9000}, {0, int64_t(data.size()), int64_t(data.size())}};
  std::atomic<size_t> at{0};
  auto handler = [&](ResponseWriter& w, Request&) {
    const Case& c = at.load() < std::size(cases) ? cases[at.load()] : Case{99000, 5000, 5000};
    w.header().Set("Content-Type", "text/plain");
    w.header().Set("Content-Length", std::to_string(c.told));
    (void)w.WriteFile(::fileno(f), c.offset, c.length);
  };
  TestServer ts(handler);
  RawConn conn(ts.port);
  for (size_t i = 0; i < std::size(cases); ++i) {
    at = i;
    conn.Send(Get("/f"));
    auto r = conn.Read();
    EXPECT_EQ(r.status, 200) << i;
    EXPECT_EQ(r.body, data.substr(cases[i].offset, cases[i].length)) << i;
    conn.Send("HEAD /f HTTP/1.1\r\nHost: s.localhost\r\n\r\n");
    auto head = conn.Read(/*head=*/true);
    EXPECT_EQ(head.header.Get("Content-Length"), std::to_string(cases[i].told)) << i;
  }
  // 5,000 bytes told from 99,000: the file ends first.
  at = std::size(cases);
  conn.Send(Get("/f"));
  auto r = conn.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header.Get("Content-Length"), "5000");
  EXPECT_EQ(r.body, data.substr(99000));
  EXPECT_TRUE(conn.SawClose());
  std::fclose(f);
}

// The server's end of the connection from remote ("127.0.0.1:5000") to
// port, found among this process's descriptors; -1 when there is none.
int ServerEndOf(std::string_view remote, int port) {
  const std::string local_suffix = fmt::format(":{}", port);
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_storage peer{}, local{};
    socklen_t plen = sizeof peer, llen = sizeof local;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen) != 0) continue;
    if (SockaddrText(&peer) == remote && SockaddrText(&local).ends_with(local_suffix)) return fd;
  }
  return -1;
}

// An answer to a client that asked for the connection to end holds its last
// partial segment (TCP_CORK) while its body goes out, so that the close
// sends it with the end of the stream; nothing else is held: not a kept-alive
// answer, not one the server ends on its own (the client may have sent more
// meanwhile), not one pushed out with Flush, not a whole body already
// written. Every answer arrives whole.
TEST(ServerTest, OnlyAnAnswerToAClientThatEndsTheConnectionHoldsItsLastSegmentForTheClose) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::string data;
  for (int i = 0; data.size() < 100000; ++i) data += fmt::format("{}:", i);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fflush(f);
  enum Act { kFile, kFileThenFlush, kFileServerCloses, kWholeFromMemory };
  struct Case {
    const char* name;
    std::string request;
    Act act;
    int corked;  // TCP_CORK on the server's end once the body is written
    bool closes;
  } cases[] = {
      {"file, client closes", Get("/f", "Connection: close\r\n"), kFile, 1, true},
      {"file, HTTP/1.0", "GET /f HTTP/1.0\r\nHost: s.localhost\r\n\r\n", kFile, 1, true},
      {"file, kept alive", Get("/f"), kFile, 0, false},
      {"file, then Flush", Get("/f", "Connection: close\r\n"), kFileThenFlush, 0, true},
      {"file, server closes", Get("/f"), kFileServerCloses, 0, true},
      {"whole body from memory", Get("/f", "Connection: close\r\n"), kWholeFromMemory, 0, true},
  };
  std::atomic<size_t> at{0};
  std::atomic<int> corked{-2};
  TestServer* server = nullptr;
  auto handler = [&](ResponseWriter& w, Request& r) {
    const Case& c = cases[at.load()];
    w.header().Set("Content-Type", "text/plain");
    w.header().Set("Content-Length", std::to_string(data.size()));
    if (c.act == kFileServerCloses) w.header().Set("Connection", "close");
    if (c.act == kWholeFromMemory) {
      (void)w.Write(data);
    } else {
      (void)w.WriteFile(::fileno(f), 0, static_cast<int64_t>(data.size()));
    }
    if (c.act == kFileThenFlush) (void)w.Flush();
    int fd = ServerEndOf(r.remote_addr, server->port);
    int on = -1;
    socklen_t len = sizeof on;
    if (fd >= 0) getsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, &len);
    corked = on;
    corked.notify_all();
  };
  TestServer ts(handler);
  server = &ts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    at = i;
    corked = -2;
    RawConn conn(ts.port);
    ASSERT_TRUE(conn.connected()) << c.name;
    conn.Send(c.request);
    auto r = conn.Read();
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, data) << c.name;
    corked.wait(-2);  // an answer not held may arrive before its handler looked
    EXPECT_EQ(corked.load(), c.corked) << c.name;
    if (c.closes) { EXPECT_TRUE(conn.SawClose()) << c.name; }
  }
  std::fclose(f);
}

// Bodies written from memory with their length told: a large body in one
// Write goes out with the header, pieces and small ones are held back, a
// type is still sniffed when none was named, and a write past the told
// length of a large one fails while the answer already sent stays whole and
// the connection serves on.
TEST(ServerTest, BodiesWrittenFromMemoryWithTheirLengthTold) {
  const std::string big(40000, 'b');
  struct Case {
    std::string told;  // the Content-Length set
    std::string type;  // the Content-Type set, "" for none
    std::vector<std::string> writes;
    std::string body, want_type;
    bool later_write_fails;
  };
  const std::vector<Case> cases = {
      {"5", "text/plain", {"hello"}, "hello", "text/plain", false},
      {"5", "text/plain", {"hel", "lo"}, "hello", "text/plain", false},
      {"40000", "text/plain", {big}, big, "text/plain", false},
      {"40000", "text/plain", {big, "x"}, big, "text/plain", true},
      {"40000", "", {big.substr(0, 100), big.substr(100)}, big, "text/plain; charset=utf-8", false},
      {"13", "", {"<html></html>"}, "<html></html>", "text/html; charset=utf-8", false},
      {"5", "", {"", "hello"}, "hello", "text/plain; charset=utf-8", false},
  };
  std::atomic<size_t> at{0};
  // Whether a write failed, per case: set once its handler returns, which
  // the next request on the connection waits for (its answer may be whole
  // before that).
  std::vector<std::atomic<int>> failed(cases.size());
  auto handler = [&](ResponseWriter& w, Request&) {
    const size_t i = at.load();
    if (i == cases.size()) return (void)w.Write("done");
    const Case& c = cases[i];
    if (!c.type.empty()) w.header().Set("Content-Type", c.type);
    w.header().Set("Content-Length", c.told);
    bool any_failed = false;
    for (const std::string& piece : c.writes) any_failed = !w.Write(piece).has_value() || any_failed;
    failed[i] = any_failed ? 1 : 0;
  };
  TestServer ts(handler);
  RawConn conn(ts.port);
  for (size_t i = 0; i <= cases.size(); ++i) {
    at = i;
    conn.Send(Get("/m"));
    auto r = conn.Read();
    EXPECT_EQ(r.status, 200) << i;
    if (i > 0) {
      EXPECT_EQ(failed[i - 1].load(), cases[i - 1].later_write_fails ? 1 : 0) << i - 1;
    }
    if (i == cases.size()) break;
    EXPECT_EQ(r.body, cases[i].body) << i;
    EXPECT_EQ(r.header.Get("Content-Length"), cases[i].told) << i;
    EXPECT_EQ(r.header.Get("Content-Type"), cases[i].want_type) << i;
  }
}

// Bytes written kept by their owner: held back without a copy while the
// owner is kept alive, joined by later writes in order, sniffed for a type,
// counted but not sent for HEAD, and let go of once the answer is done.
// A ready write of a streamed answer goes as far as the client takes it at
// once and answers whether all went; what is left goes out first, whole,
// with the next write. An answer that is not sent in chunks writes and
// waits instead.
TEST(ServerTest, ReadyWritesLeaveTheirRestToTheNextWrite) {
  struct Seen {
    bool before_header = true, streaming = false, small_all = false, big_all = true;
  };
  std::promise<Seen> seen;
  Gate reading;
  std::string big(16 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  auto handler = [&](ResponseWriter& w, Request& r) {
    w.header().Set("Content-Type", "text/plain");
    if (r.path() == "/old") {
      Seen out;
      out.before_header = w.WritesReady();
      (void)w.Flush();
      out.streaming = w.WritesReady();
      auto small = std::make_shared<const std::string>("written and flushed\n");
      auto all = w.WriteReady(*small, small);
      out.small_all = all.has_value() && *all;
      (void)w.Write("end\n");
      seen.set_value(out);
      return;
    }
    Seen out;
    out.before_header = w.WritesReady();
    (void)w.Flush();
    out.streaming = w.WritesReady();
    auto small = std::make_shared<const std::string>("first\n");
    auto all = w.WriteReady(*small, small);
    out.small_all = all.has_value() && *all;
    auto owner = std::make_shared<const std::string>(big);  // far more than the socket buffers hold
    all = w.WriteReady(*owner, owner);
    out.big_all = !all.has_value() || *all;
    owner.reset();  // the writer keeps what it has not sent
    seen.set_value(out);
    reading.Wait();
    (void)w.Write("last\n");
  };
  TestServer ts(handler);
  {
    RawConn conn(ts.port);
    conn.Send(Get("/stream"));  // not read until the handler has written
    Seen s = seen.get_future().get();
    EXPECT_FALSE(s.before_header);
    EXPECT_TRUE(s.streaming);
    EXPECT_TRUE(s.small_all);
    EXPECT_FALSE(s.big_all);
    reading.Open();
    auto r = conn.Read();
    EXPECT_EQ(r.header.Get("Transfer-Encoding"), "chunked");
    EXPECT_EQ(r.body.size(), 6 + big.size() + 5);
    EXPECT_TRUE(r.body == "first\n" + big + "last\n");
  }
  seen = std::promise<Seen>();
  RawConn old(ts.port);
  old.Send("GET /old HTTP/1.0\r\nHost: s.localhost\r\n\r\n");
  Seen s = seen.get_future().get();
  EXPECT_FALSE(s.before_header);
  EXPECT_FALSE(s.streaming);
  EXPECT_TRUE(s.small_all);
  EXPECT_EQ(old.Read().body, "written and flushed\nend\n");
}

TEST(ServerTest, KeptBytesAreHeldWithTheirOwner) {
  struct Case {
    std::string method;
    std::vector<std::string> writes;  // the first kept, the rest written
    std::string body, want_type, want_length;
  };
  const std::vector<Case> cases = {
      {"GET", {"kept bytes"}, "kept bytes", "text/plain; charset=utf-8", "10"},
      {"GET", {"kept ", "and more"}, "kept and more", "text/plain; charset=utf-8", "13"},
      {"GET", {"<html>kept</html>"}, "<html>kept</html>", "text/html; charset=utf-8", "17"},
      // Too large to hold back: sent at once, in chunks as any such write.
      {"GET", {std::string(40000, 'k')}, std::string(40000, 'k'), "text/plain; charset=utf-8", ""},
      {"HEAD", {"kept bytes"}, "", "text/plain; charset=utf-8", "10"},
  };
  std::atomic<size_t> at{0};
  std::mutex mu;
  std::weak_ptr<const std::string> last_owner;
  auto handler = [&](ResponseWriter& w, Request&) {
    const Case& c = cases[std::min(at.load(), cases.size() - 1)];
    auto owner = std::make_shared<const std::string>(c.writes[0]);
    {
      std::lock_guard lk(mu);
      last_owner = owner;
    }
    (void)w.WriteKept(*owner, owner);
    owner.reset();  // the writer keeps the bytes alive
    for (size_t i = 1; i < c.writes.size(); ++i) (void)w.Write(c.writes[i]);
  };
  TestServer ts(handler);
  RawConn conn(ts.port);
  for (size_t i = 0; i < cases.size(); ++i) {
    at = i;
    conn.Send(fmt::format("{} /k HTTP/1.1\r\nHost: s.localhost\r\n\r\n", cases[i].method));
    auto r = conn.Read(/*head=*/cases[i].method == "HEAD");
    EXPECT_EQ(r.status, 200) << i;
    EXPECT_EQ(r.body, cases[i].body) << i;
    EXPECT_EQ(r.header.Get("Content-Type"), cases[i].want_type) << i;
    EXPECT_EQ(r.header.Get("Content-Length"), cases[i].want_length) << i;
  }
  // Once the next request on the connection is answered, the writer of the
  // one before is gone and has let its owner go.
  at = 0;
  conn.Send(Get("/k"));
  EXPECT_EQ(conn.Read().body, "kept bytes");
  std::weak_ptr<const std::string> before;
  {
    std::lock_guard lk(mu);
    before = last_owner;
  }
  conn.Send(Get("/k"));
  EXPECT_EQ(conn.Read().body, "kept bytes");
  EXPECT_TRUE(before.expired());
}

TEST(ServerTest, ConnectionHookValueAndStatusRecorder) {
  ServerOptions o;
  o.conn_hook = [](ConnInfo& info) { info.value = std::string("peer-checked"); };
  auto handler = [](ResponseWriter& w, Request& r) {
    StatusRecorder rec(w);
    Error(rec, std::any_cast<std::string>(r.conn().value), 418);
    EXPECT_EQ(rec.status(), 418);
    EXPECT_EQ(rec.bytes(), 13);
    EXPECT_TRUE(rec.Flush().has_value());  // reaches the real writer through Unwrap
  };
  TestServer ts(handler, o);
  RawConn c(ts.port);
  c.Send(Get("/"));
  auto r = c.Read();
  EXPECT_EQ(r.status, 418);
  EXPECT_EQ(r.body, "peer-checked\n");
  EXPECT_EQ(r.header.Get("X-Content-Type-Options"), "nosniff");
}

TEST(ListenerTest, LoopbackPortIsTheSameOnBothAddresses) {
  auto l = ListenLoopback(0);
  ASSERT_TRUE(l.has_value());
  EXPECT_GT(l->port, 0);
  EXPECT_EQ(ListenerPort(*l->v4), l->port);
  if (l->v6) {
    EXPECT_EQ(ListenerPort(*l->v6), l->port);
  }
  auto again = ListenLoopback(l->port);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Errno(), EADDRINUSE);
  l->Close();
  auto closed = l->v4->Accept();
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(closed.error().Is(base::kClosed));
}

}  // namespace
}  // namespace http

namespace http {
namespace {

TEST(ListenerTest, AcceptedConnectionsSendSmallWritesAtOnce) {
  auto l = ListenLoopback(0);
  ASSERT_TRUE(l.has_value());
  for (bool v6 : {false, true}) {
    if (v6 && !l->v6) continue;
    RawConn client(l->port, v6);
    ASSERT_TRUE(client.connected());
    auto c = (v6 ? l->v6 : l->v4)->Accept();
    ASSERT_TRUE(c.has_value());
    int on = 0;
    socklen_t len = sizeof on;
    ASSERT_EQ(getsockopt((*c)->fd(), IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
    EXPECT_NE(on, 0) << (v6 ? "v6" : "v4");
  }
  l->Close();
}

TEST(ListenerTest, InProcessQueueWaitsForRoomAndClosedRefuses) {
  InProcessListener l("127.0.0.1:1", /*capacity=*/1);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  int more[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, more), 0);
  ::close(fds[1]);
  ::close(more[1]);
  ASSERT_TRUE(l.Push(std::make_unique<Conn>(fds[0], "a", "b")));
  auto second = std::async(std::launch::async, [&] { return l.Push(std::make_unique<Conn>(more[0], "a", "c")); });
  auto first = l.Accept();  // makes room for the second
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)->remote_addr(), "b");
  EXPECT_TRUE(second.get());
  l.Close();
  EXPECT_FALSE(l.Accept().has_value());  // queued connections are dropped on close
  int late[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, late), 0);
  EXPECT_FALSE(l.Push(std::make_unique<Conn>(late[0], "a", "d")));
  char c;
  EXPECT_EQ(::read(late[1], &c, 1), 0);  // the refused connection was closed
  ::close(late[1]);
}

}  // namespace
}  // namespace http

namespace http {
namespace {

// A listener whose Accept fails with a lasting error.
class BrokenListener : public Listener {
 public:
  base::Result<std::unique_ptr<Conn>> Accept() override { return base::Fail("accept: bad file descriptor"); }
  void Close() override {}
  std::string Addr() const override { return "127.0.0.1:9"; }
};

TEST(ServerTest, ServeErrorOtherThanClosingIsReported) {
  std::promise<std::string> reported;
  ServerOptions o;
  o.serve_error = [&](std::string_view addr, const base::Error& e) {
    reported.set_value(fmt::format("{} {}", addr, e.message()));
  };
  Server server(o);
  server.Serve(std::make_shared<BrokenListener>());
  EXPECT_EQ(reported.get_future().get(), "127.0.0.1:9 accept: bad file descriptor");
}

}  // namespace
}  // namespace http

namespace http {
namespace {

// Counts handlers that are running and waits, with a bound, for a number.
class Running {
 public:
  void Enter() { Add(1); }
  void Leave() { Add(-1); }
  bool WaitFor(int n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, 20s, [&] { return n_ == n; });
  }

 private:
  void Add(int d) {
    std::lock_guard lk(mu_);
    n_ += d;
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

// An event-stream handler on /stream that runs until its client goes; "ok"
// on any other path.
Handler StreamOrOK(Running& streams) {
  return [&streams](ResponseWriter& w, Request& r) {
    if (r.path() != "/stream") {
      (void)w.Write("ok");
      return;
    }
    w.header().Set("Content-Type", "text/event-stream");
    (void)w.Write(": open\n\n");
    if (!w.Flush()) return;
    streams.Enter();
    r.context().Wait();
    streams.Leave();
  };
}

std::unique_ptr<RawConn> OpenStream(int port) {
  auto c = std::make_unique<RawConn>(port);
  c->Send(Get("/stream"));
  EXPECT_EQ(c->ReadLine(), "HTTP/1.1 200 OK");
  return c;
}

TEST(ServerStreamTest, StreamsPastTheWorkerCapLeaveShortRequestsAnswered) {
  ServerOptions o;
  o.max_workers = 4;
  o.min_workers = 1;
  Running streams;
  TestServer ts(StreamOrOK(streams), o);
  constexpr int kStreams = 24;  // six times the request workers
  std::vector<std::unique_ptr<RawConn>> open;
  for (int i = 0; i < kStreams; ++i) open.push_back(OpenStream(ts.port));
  ASSERT_TRUE(streams.WaitFor(kStreams));
  for (int i = 0; i < 8; ++i) {
    RawConn c(ts.port);
    c.Send(Get("/short"));
    EXPECT_EQ(c.Read().body, "ok") << i;
  }
  // Peers that hang up end their streams at once, and the next request is
  // answered.
  open.clear();
  EXPECT_TRUE(streams.WaitFor(0));
  RawConn next(ts.port);
  next.Send(Get("/short"));
  EXPECT_EQ(next.Read().body, "ok");
}

TEST(ServerStreamTest, ShutdownEndsStreamsAndClosesIdleConnectionsWithoutWaitingForBusyOnes) {
  Running streams;
  Gate release;
  std::promise<void> busy_entered;
  Handler streaming = StreamOrOK(streams);
  auto handler = [&](ResponseWriter& w, Request& r) {
    if (r.path() == "/busy") {
      busy_entered.set_value();
      release.Wait();
      (void)w.Write("finished");
      return;
    }
    streaming(w, r);
  };
  TestServer ts(handler);
  std::vector<std::unique_ptr<RawConn>> idle;
  for (int i = 0; i < 5; ++i) {
    idle.push_back(std::make_unique<RawConn>(ts.port));
    idle.back()->Send(Get("/short"));
    ASSERT_EQ(idle.back()->Read().body, "ok");
  }
  auto stream = OpenStream(ts.port);
  ASSERT_TRUE(streams.WaitFor(1));
  RawConn busy(ts.port);
  busy.Send(Get("/busy"));
  busy_entered.get_future().wait();

  auto done = std::async(std::launch::async, [&] { return ts.server->Shutdown(std::chrono::steady_clock::now() + 60s); });
  // While the busy handler still runs: idle connections are closed, the
  // stream has ended.
  for (auto& c : idle) EXPECT_TRUE(c->SawClose());
  EXPECT_TRUE(streams.WaitFor(0));
  release.Open();
  EXPECT_TRUE(done.get().has_value());
  EXPECT_EQ(busy.Read().body, "finished");
}

TEST(ServerStreamTest, AnIdlePoolKeepsAWorkerForTheNextRequestWhileLongRequestsRun) {
  ServerOptions o;
  o.min_workers = 2;
  o.worker_idle_time = 5ms;
  Gate release;
  Running long_ones;
  auto handler = [&](ResponseWriter& w, Request& r) {
    if (r.path() == "/long") {
      long_ones.Enter();
      release.Wait();
      long_ones.Leave();
    }
    (void)w.Write("ok");
  };
  TestServer ts(handler, o);
  RawConn kept(ts.port);
  kept.Send(Get("/short"));
  ASSERT_EQ(kept.Read().body, "ok");
  std::vector<std::unique_ptr<RawConn>> longs;
  for (int i = 0; i < 3; ++i) {
    longs.push_back(std::make_unique<RawConn>(ts.port));
    longs.back()->Send(Get("/long"));
  }
  ASSERT_TRUE(long_ones.WaitFor(3));
  // Idle workers may end now; one must stay. Nothing announces an idle end:
  // the pool is given many idle times for it (a slow machine only makes the
  // test weaker, never failing).
  auto give_up = std::chrono::steady_clock::now() + 2s;
  while (ts.server->worker_threads() > 4 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);
  kept.Send(Get("/short"));  // on the open kept-alive connection
  EXPECT_EQ(kept.Read().body, "ok");
  release.Open();
  for (auto& c : longs) EXPECT_EQ(c->Read().body, "ok");
}

TEST(ServerStreamTest, HandlersBlockedOnMoreThanEveryCoreLeaveShortRequestsAnswered) {
  // More blocked handlers than workers run at once (one per slot): the ones
  // blocked past a tick leave room for a worker that serves the rest.
  const int blocked = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 2;
  Gate release;
  Running long_ones;
  auto handler = [&](ResponseWriter& w, Request& r) {
    if (r.path() == "/long") {
      long_ones.Enter();
      release.Wait();
      long_ones.Leave();
    }
    (void)w.Write("ok");
  };
  TestServer ts(handler);
  std::vector<std::unique_ptr<RawConn>> longs;
  for (int i = 0; i < blocked; ++i) {
    longs.push_back(std::make_unique<RawConn>(ts.port));
    longs.back()->Send(Get("/long"));
  }
  ASSERT_TRUE(long_ones.WaitFor(blocked));
  for (int i = 0; i < 4; ++i) {
    RawConn c(ts.port);
    c.Send(Get("/short"));
    EXPECT_EQ(c.Read().body, "ok") << i;
  }
  release.Open();
  for (auto& c : longs) EXPECT_EQ(c->Read().body, "ok");
}

// Waits (bounded) until n kept-alive connections of the server are parked.
bool UntilIdle(const Server& server, size_t n) {
  auto give_up = std::chrono::steady_clock::now() + 20s;
  while (server.idle_connections() < n && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(1ms);
  return server.idle_connections() >= n;
}

TEST(ServerStreamTest, PastTheCapTheOldestIdleConnectionMakesRoom) {
  ServerOptions o;
  o.max_connections = 8;
  TestServer ts([](ResponseWriter& w, Request&) { (void)w.Write("ok"); }, o);
  std::vector<std::unique_ptr<RawConn>> idle;
  // The answer reaches the client before its connection is parked: each
  // is waited idle before the next opens, so the idle order is the open order.
  auto until_idle = [&](size_t n) { return UntilIdle(*ts.server, n); };
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<RawConn>(ts.port));
    idle.back()->Send(Get("/"));
    ASSERT_EQ(idle.back()->Read().body, "ok");
    ASSERT_TRUE(until_idle(i + 1));
  }
  std::vector<std::unique_ptr<RawConn>> fresh;
  for (int i = 0; i < 3; ++i) {
    fresh.push_back(std::make_unique<RawConn>(ts.port));
    fresh.back()->Send(Get("/"));
    EXPECT_EQ(fresh.back()->Read().body, "ok") << i;
    EXPECT_TRUE(idle[i]->SawClose()) << i;  // oldest first
    ASSERT_TRUE(until_idle(8));             // the fresh one parked after the rest
  }
  idle[7]->Send(Get("/"));  // the newest is still kept
  EXPECT_EQ(idle[7]->Read().body, "ok");
}

TEST(ServerStreamTest, OnePeerPastItsShareCannotStarveAnother) {
  ServerOptions o;
  o.max_conns_per_peer = 4;
  Gate release;
  Running busy_ones;
  auto handler = [&](ResponseWriter& w, Request& r) {
    if (r.path() == "/busy") {
      busy_ones.Enter();
      release.Wait();
    }
    (void)w.Write("ok");
  };
  TestServer ts(handler, o);
  // Idle connections of one peer: each past the share closes its oldest.
  std::vector<std::unique_ptr<RawConn>> mine;
  for (int i = 0; i < 10; ++i) {
    mine.push_back(std::make_unique<RawConn>(ts.port, false, "127.0.0.2"));
    mine.back()->Send(Get("/"));
    ASSERT_EQ(mine.back()->Read().body, "ok") << i;
    ASSERT_TRUE(UntilIdle(*ts.server, std::min<size_t>(i + 1, 4))) << i;  // parked in the open order
  }
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(mine[i]->SawClose()) << i;
  EXPECT_EQ(ts.server->open_connections(), 4u);
  // With its share busy, the peer's next connection is closed unanswered;
  // another peer is served.
  std::vector<std::unique_ptr<RawConn>> busy;
  for (int i = 0; i < 4; ++i) {
    busy.push_back(std::make_unique<RawConn>(ts.port, false, "127.0.0.2"));
    busy.back()->Send(Get("/busy"));
    ASSERT_TRUE(busy_ones.WaitFor(i + 1));
  }
  for (int i = 6; i < 10; ++i) EXPECT_TRUE(mine[i]->SawClose()) << i;  // made room for the busy ones
  RawConn over(ts.port, false, "127.0.0.2");
  over.Send(Get("/"));
  EXPECT_TRUE(over.SawClose());
  RawConn other(ts.port, false, "127.0.0.3");
  other.Send(Get("/"));
  EXPECT_EQ(other.Read().body, "ok");
  release.Open();
  for (auto& c : busy) EXPECT_EQ(c->Read().body, "ok");
}


// Waits, with a bound, until the server holds n open connections.
bool UntilOpen(const Server& s, size_t n) {
  auto give_up = std::chrono::steady_clock::now() + 10s;
  while (s.open_connections() != n) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ServerStreamTest, AStreamHandsTheConnectionsReadyWithItToOtherWorkers) {
  // One request worker: while it is held, a stream and a short request
  // become ready together, and one wait takes both. The stream's worker
  // must give the short one up instead of keeping it behind a stream that
  // never ends.
  ServerOptions o;
  o.max_workers = 1;
  o.min_workers = 1;
  Gate release;
  Running held, streams;
  auto stream_or_ok = StreamOrOK(streams);
  auto handler = [&](ResponseWriter& w, Request& r) {
    if (r.path() == "/hold") {
      held.Enter();
      release.Wait();
      held.Leave();
    }
    stream_or_ok(w, r);
  };
  TestServer ts(handler, o);
  RawConn hold(ts.port);
  hold.Send(Get("/hold"));
  ASSERT_TRUE(held.WaitFor(1));
  RawConn stream(ts.port);
  RawConn short_one(ts.port);
  ASSERT_TRUE(UntilOpen(*ts.server, 3));
  stream.Send(Get("/stream"));
  short_one.Send(Get("/"));
  release.Open();
  EXPECT_EQ(hold.Read().body, "ok");
  EXPECT_EQ(short_one.Read().body, "ok");
  EXPECT_TRUE(streams.WaitFor(1));
}


TEST(ServerStreamTest, AnAnswerToAClientThatDoesNotReadHandsTheConnectionsReadyWithItToOtherWorkers) {
  // Two request workers, both held while a download nobody reads and a
  // short request become ready together: whichever worker takes both must
  // give the short one up while the download waits for its reader.
  ServerOptions o;
  o.max_workers = 2;
  o.min_workers = 2;
  Gate release;
  Running held, downloads;
  auto handler = [&](ResponseWriter& w, Request& r) {
    if (r.path() == "/hold") {
      held.Enter();
      release.Wait();
      held.Leave();
    } else if (r.path() == "/download") {
      downloads.Enter();
      const std::string piece(1 << 20, 'x');
      for (int i = 0; i < 64 && w.Write(piece); ++i) {
      }
      return;
    }
    (void)w.Write("ok");
  };
  TestServer ts(handler, o);
  RawConn hold1(ts.port), hold2(ts.port);
  hold1.Send(Get("/hold"));
  hold2.Send(Get("/hold"));
  ASSERT_TRUE(held.WaitFor(2));
  RawConn download(ts.port);
  RawConn short_one(ts.port);
  ASSERT_TRUE(UntilOpen(*ts.server, 4));
  download.Send(Get("/download"));
  short_one.Send(Get("/"));
  release.Open();
  EXPECT_EQ(short_one.Read().body, "ok");
  EXPECT_TRUE(downloads.WaitFor(1));
}

// The connections are spread over the pool's slots in the order they are
// adopted: the i-th opened (each waited for before the next) is in slot
// i % slots.
std::vector<std::unique_ptr<RawConn>> OpenInTurn(const TestServer& ts, size_t n, const char* source = nullptr) {
  std::vector<std::unique_ptr<RawConn>> out;
  size_t base = ts.server->open_connections();
  for (size_t i = 0; i < n; ++i) {
    out.push_back(std::make_unique<RawConn>(ts.port, false, source));
    EXPECT_TRUE(UntilOpen(*ts.server, base + i + 1)) << i;
  }
  return out;
}

// /long waits at a gate, /wait for its request context to end, /stream is
// an event stream until its client goes; anything else answers "ok".
struct SlotHandler {
  Gate release;
  Running busy;
  Running streams;
  Handler stream_or_ok = StreamOrOK(streams);
  Handler Get() {
    return [this](ResponseWriter& w, Request& r) {
      if (r.path() == "/long") {
        busy.Enter();
        release.Wait();
        busy.Leave();
      } else if (r.path() == "/wait") {
        busy.Enter();
        r.context().Wait();
        busy.Leave();
        return;
      }
      stream_or_ok(w, r);
    };
  }
};

TEST(ServerSlotTest, AHandlerThatHoldsItsSlotLeavesTheSlotsOtherConnectionsServed) {
  // The first connection and the one a round of slots later share a slot:
  // whatever holds the first one's worker, the other is answered, and a
  // hang-up of the first is seen.
  struct Case {
    size_t slots;
    const char* path;
  };
  const Case cases[] = {{1, "/long"}, {1, "/stream"}, {1, "/wait"}, {3, "/long"}, {3, "/stream"}, {3, "/wait"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(fmt::format("{} slots, {}", k.slots, k.path));
    ServerOptions o;
    o.poll_slots = k.slots;
    SlotHandler h;
    TestServer ts(h.Get(), o);
    auto conns = OpenInTurn(ts, k.slots + 1);
    const bool stream = std::string_view(k.path) == "/stream";
    conns[0]->Send(Get(k.path));
    if (stream) {
      ASSERT_EQ(conns[0]->ReadLine(), "HTTP/1.1 200 OK");
      ASSERT_TRUE(h.streams.WaitFor(1));
    } else {
      ASSERT_TRUE(h.busy.WaitFor(1));
    }
    for (size_t i = k.slots; i >= 1; --i) {
      conns[i]->Send(Get("/short"));
      EXPECT_EQ(conns[i]->Read().body, "ok") << i;
    }
    conns[k.slots]->Send(Get("/short"));  // again, parked meanwhile in the same slot
    EXPECT_EQ(conns[k.slots]->Read().body, "ok");
    if (std::string_view(k.path) == "/long") {
      h.release.Open();
      EXPECT_EQ(conns[0]->Read().body, "ok");
    } else {
      conns[0].reset();  // the hang-up ends the handler
      EXPECT_TRUE(stream ? h.streams.WaitFor(0) : h.busy.WaitFor(0));
    }
  }
}

TEST(ServerSlotTest, TheOldestIdleConnectionOfEverySlotMakesRoom) {
  // Idle connections spread over the slots: a new one past the cap closes
  // the server's oldest, and past a peer's share that peer's oldest, in
  // whichever slot it is.
  for (size_t slots : {1u, 3u}) {
    SCOPED_TRACE(fmt::format("{} slots", slots));
    ServerOptions o;
    o.poll_slots = slots;
    o.max_connections = 6;
    o.max_conns_per_peer = 3;
    TestServer ts([](ResponseWriter& w, Request&) { (void)w.Write("ok"); }, o);
    // Two peers' connections in turn, each parked before the next opens
    // (with three slots a's oldest is in the second slot, b's in the first).
    std::vector<std::unique_ptr<RawConn>> a, b;
    for (int i = 0; i < 3; ++i) {
      for (auto* side : {&b, &a}) {
        auto c = OpenInTurn(ts, 1, side == &a ? "127.0.0.2" : "127.0.0.3");
        c[0]->Send(Get("/"));
        ASSERT_EQ(c[0]->Read().body, "ok");
        side->push_back(std::move(c[0]));
        ASSERT_TRUE(UntilIdle(*ts.server, a.size() + b.size()));
      }
    }
    // Past a's share: a's oldest goes, not b's older ones.
    auto a3 = std::make_unique<RawConn>(ts.port, false, "127.0.0.2");
    a3->Send(Get("/"));
    EXPECT_EQ(a3->Read().body, "ok");
    EXPECT_TRUE(a[0]->SawClose());
    ASSERT_TRUE(UntilIdle(*ts.server, 6));
    // Past the server's cap from a third peer: the oldest of all is b's first.
    auto c0 = std::make_unique<RawConn>(ts.port, false, "127.0.0.4");
    c0->Send(Get("/"));
    EXPECT_EQ(c0->Read().body, "ok");
    EXPECT_TRUE(b[0]->SawClose());
    ASSERT_TRUE(UntilIdle(*ts.server, 6));
    EXPECT_EQ(ts.server->open_connections(), 6u);
    for (auto* c : {a[1].get(), a[2].get(), b[1].get(), b[2].get(), a3.get(), c0.get()}) {
      c->Send(Get("/"));
      EXPECT_EQ(c->Read().body, "ok");
    }
  }
}

TEST(ServerSlotTest, PastItsShareAPeerLosesItsOldestConnectionThatSentNothing) {
  // Connections that never send a header fill a peer's share: each new one
  // of that peer closes its oldest silent one (in whichever slot), another
  // peer is served meanwhile, and the peer is logged once.
  for (size_t slots : {1u, 3u}) {
    SCOPED_TRACE(fmt::format("{} slots", slots));
    std::mutex mu;
    std::vector<std::string> lines;
    ServerOptions o;
    o.poll_slots = slots;
    o.max_conns_per_peer = 3;
    o.log = [&](std::string_view l) {
      std::lock_guard lk(mu);
      lines.emplace_back(l);
    };
    TestServer ts([](ResponseWriter& w, Request&) { (void)w.Write("ok"); }, o);
    auto silent = OpenInTurn(ts, 3, "127.0.0.2");
    auto other = OpenInTurn(ts, 1, "127.0.0.3");
    other[0]->Send(Get("/"));
    EXPECT_EQ(other[0]->Read().body, "ok");
    ASSERT_TRUE(UntilIdle(*ts.server, 1));
    std::vector<std::unique_ptr<RawConn>> later;
    for (int i = 0; i < 3; ++i) {
      later.push_back(std::make_unique<RawConn>(ts.port, false, "127.0.0.2"));
      EXPECT_TRUE(silent[i]->SawClose()) << i;  // oldest first
    }
    later.back()->Send(Get("/"));
    EXPECT_EQ(later.back()->Read().body, "ok");
    other[0]->Send(Get("/"));  // the other peer's idle one was not taken for them
    EXPECT_EQ(other[0]->Read().body, "ok");
    std::lock_guard lk(mu);
    EXPECT_EQ(lines, std::vector<std::string>{"http: 127.0.0.2 holds its share of 3 connections; its oldest that "
                                              "sent no request are closed for its new ones"});
  }
}

TEST(ServerSlotTest, ShutdownClosesTheIdleOnesAndWaitsForTheBusyOnesOfEverySlot) {
  constexpr size_t kSlots = 4;
  ServerOptions o;
  o.poll_slots = kSlots;
  SlotHandler h;
  TestServer ts(h.Get(), o);
  auto idle = OpenInTurn(ts, kSlots);  // one in each slot
  for (auto& c : idle) {
    c->Send(Get("/"));
    ASSERT_EQ(c->Read().body, "ok");
  }
  auto busy = OpenInTurn(ts, kSlots);  // and one more in each
  for (auto& c : busy) c->Send(Get("/long"));
  ASSERT_TRUE(h.busy.WaitFor(kSlots));
  auto done = std::async(std::launch::async, [&] { return ts.server->Shutdown(std::chrono::steady_clock::now() + 60s); });
  for (auto& c : idle) EXPECT_TRUE(c->SawClose());
  h.release.Open();
  EXPECT_TRUE(done.get().has_value());
  for (auto& c : busy) EXPECT_EQ(c->Read().body, "ok");
  EXPECT_EQ(ts.server->worker_threads(), 0u);
  EXPECT_EQ(ts.server->open_connections(), 0u);
}

TEST(ServerSlotTest, IdleWorkersEndingWhileLongRequestsRunLeaveEverySlotServed) {
  ServerOptions o;
  o.poll_slots = 2;
  o.min_workers = 1;
  o.worker_idle_time = 5ms;
  SlotHandler h;
  TestServer ts(h.Get(), o);
  auto conns = OpenInTurn(ts, 3);  // slots 0, 1, 0
  conns[0]->Send(Get("/"));
  ASSERT_EQ(conns[0]->Read().body, "ok");
  conns[1]->Send(Get("/long"));
  conns[2]->Send(Get("/long"));
  ASSERT_TRUE(h.busy.WaitFor(2));
  // Idle workers may end now, each slot's poller among them. Nothing
  // announces an idle end: the pool is given many idle times for it (a slow
  // machine only makes the test weaker, never failing).
  auto give_up = std::chrono::steady_clock::now() + 2s;
  while (ts.server->worker_threads() > 3 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  conns[0]->Send(Get("/"));  // kept alive in slot 0
  EXPECT_EQ(conns[0]->Read().body, "ok");
  auto fresh = OpenInTurn(ts, 1);  // in slot 1
  fresh[0]->Send(Get("/"));
  EXPECT_EQ(fresh[0]->Read().body, "ok");
  h.release.Open();
  EXPECT_EQ(conns[1]->Read().body, "ok");
  EXPECT_EQ(conns[2]->Read().body, "ok");
}

}  // namespace
}  // namespace http
