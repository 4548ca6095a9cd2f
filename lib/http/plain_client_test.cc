#include "lib/http/plain_client.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lib/http/listener.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
#include "lib/http/local_server_for_test.h"
#include "lib/http/server.h"

namespace http {
namespace {

using namespace std::chrono_literals;

// A GET of target from srv.
PlainRequest GetFrom(const LocalServer& srv, std::string target) {
  PlainRequest r;
  r.port = srv.port;
  r.target = std::move(target);
  return r;
}

// A server that answers each connection with a script of raw bytes: it
// reads one request header, then runs the script on the connection.
class RawServer {
 public:
  using Script = std::function<void(Conn&)>;
  explicit RawServer(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
    listener_ = *ListenTCP("127.0.0.1", 0);
    port = ListenerPort(*listener_);
    thread_ = std::thread([this] {
      for (auto& script : scripts_) {
        auto c = listener_->Accept();
        if (!c) return;
        (*c)->SetReadDeadline(std::chrono::steady_clock::now() + 10s);
        std::string got;
        char buf[4096];
        while (got.find("\r\n\r\n") == std::string::npos) {
          auto n = (*c)->Read(buf, sizeof buf);
          if (!n || *n == 0) break;
          got.append(buf, *n);
        }
        {
          std::lock_guard lk(mu_);
          requests_.push_back(got);
        }
        script(**c);
      }
    });
  }
  ~RawServer() {
    listener_->Close();
    thread_.join();
  }
  std::vector<std::string> requests() {
    std::lock_guard lk(mu_);
    return requests_;
  }
  int port = 0;

 private:
  std::vector<Script> scripts_;
  std::shared_ptr<Listener> listener_;
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

TEST(PlainClient, SendsTheRequestAndReusesTheConnectionOfAWholeAnswer) {
  LocalServer s([](ResponseWriter& w, Request& r) {
    auto body = ReadAll(r.body());
    w.header().Set("X-Host", r.host);
    w.header().Set("X-Test", r.header.Get("X-Test"));
    w.WriteHeader(r.path() == "/created" ? 201 : 200);
    (void)w.Write(fmt::format("{} {} cl={} body={}", r.method, r.target, r.content_length, body.value_or("?")));
  });
  PlainClient c;
  PlainRequest get = GetFrom(s, "/a?b=c");
  get.header.Set("X-Test", "yes");
  auto a = c.Fetch(get, 1 << 20);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->header.Get("X-Host"), fmt::format("127.0.0.1:{}", s.port));
  EXPECT_EQ(a->header.Get("X-Test"), "yes");
  EXPECT_EQ(a->body, "GET /a?b=c cl=0 body=");

  PlainRequest post = GetFrom(s, "/created");
  post.method = "POST";
  post.header.Set("Host", "notes.fernwick.localhost:1");
  post.body = R"({"k":1})";
  a = c.Fetch(post, 1 << 20);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->status, 201);
  EXPECT_EQ(a->header.Get("X-Host"), "notes.fernwick.localhost:1");
  EXPECT_EQ(a->body, R"(POST /created cl=7 body={"k":1})");

  post.body = "";
  a = c.Fetch(post, 1 << 20);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->body, "POST /created cl=0 body=");
  EXPECT_EQ(s.connections.load(), 1);

  // A body cut at the limit leaves its connection unusable: the next
  // request gets a new one.
  a = c.Fetch(get, 4);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->body, "GET ");
  ASSERT_TRUE(c.Fetch(get, 1 << 20));
  EXPECT_EQ(s.connections.load(), 2);
}

TEST(PlainClient, AConnectionCheckThatFailsSendsNothing) {
  std::atomic<int> handled{0};
  LocalServer s([&](ResponseWriter& w, Request&) {
    handled.fetch_add(1);
    w.WriteHeader(200);
  });
  PlainClient c;
  PlainRequest get = GetFrom(s, "/secret");
  std::string seen_remote;
  get.check_connection = [&](const Conn& conn) -> base::Status {
    seen_remote = conn.remote_addr();
    return base::Fail("not ours", base::kPermission);
  };
  auto refused = c.Fetch(get, 1 << 10);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(base::kPermission));
  EXPECT_NE(refused.error().message().find("not ours"), std::string::npos);
  EXPECT_EQ(seen_remote, fmt::format("127.0.0.1:{}", s.port));

  get.check_connection = [](const Conn&) { return base::Ok(); };
  ASSERT_TRUE(c.Fetch(get, 1 << 10));
  EXPECT_EQ(handled.load(), 1);
}

TEST(PlainClient, StreamsTheBodyUntilTheContextEnds) {
  Latch first_read, done;
  LocalServer s([&](ResponseWriter& w, Request& r) {
    w.header().Set("Content-Type", "text/event-stream");
    (void)w.Write("data: one\n\n");
    (void)w.Flush();
    first_read.Wait();
    (void)w.Write("data: two\n\n");
    (void)w.Flush();
    r.context().Wait();
    done.Open();
  });
  PlainClient c;
  base::Context ctx = base::WithCancel(base::Background());
  PlainRequest req = GetFrom(s, "/events");
  req.context = ctx;
  auto resp = c.Do(req);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ((*resp)->header.Get("Content-Type"), "text/event-stream");
  char buf[64];
  auto n = (*resp)->body().Read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string_view(buf, *n), "data: one\n\n");
  first_read.Open();
  n = (*resp)->body().Read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string_view(buf, *n), "data: two\n\n");
  std::thread cancel([&] { ctx.Cancel(); });
  n = (*resp)->body().Read(buf, sizeof buf);
  cancel.join();
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().Is(base::kCanceled)) << n.error().message();
  resp->reset();
  done.Wait();  // the server saw the connection go
}

TEST(PlainClient, FailsOnTimeoutsRefusalsAndUnsendableFields) {
  Latch release;
  LocalServer s([&](ResponseWriter&, Request&) { release.Wait(); });
  PlainClient c;
  PlainRequest req = GetFrom(s, "/slow");
  req.timeout = 100ms;
  auto r = c.Do(req);
  release.Open();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kTimeout)) << r.error().message();

  base::Context ended = base::WithCancel(base::Background());
  ended.Cancel();
  req = GetFrom(s, "/");
  req.context = ended;
  r = c.Do(req);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kCanceled)) << r.error().message();

  auto closed = *ListenTCP("127.0.0.1", 0);
  int closed_port = ListenerPort(*closed);
  closed->Close();
  req = GetFrom(s, "/");
  req.port = closed_port;
  r = c.Do(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Errno(), ECONNREFUSED) << r.error().message();

  int before = s.connections.load();
  for (auto bad : {std::pair<std::string, std::string>{"Last-Event-ID", "a\r\nX-Injected: 1"},
                   {"Last-Event-ID", std::string("a\0b", 3)},
                   {"Bad Name", "v"}}) {
    req = GetFrom(s, "/");
    req.header.Set(bad.first, bad.second);
    r = c.Do(req);
    ASSERT_FALSE(r) << bad.first;
    EXPECT_TRUE(r.error().Is(base::kInvalid)) << r.error().message();
  }
  req = GetFrom(s, "/a b");
  r = c.Do(req);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kInvalid)) << r.error().message();
  EXPECT_EQ(s.connections.load(), before);  // nothing was sent
}

TEST(PlainClient, AHeaderWaitBoundsOnlyTheWaitForTheHeader) {
  Latch release;
  LocalServer silent([&](ResponseWriter&, Request&) { release.Wait(); });
  PlainClient c;
  PlainRequest req = GetFrom(silent, "/slow");
  req.header_timeout = 50ms;
  auto r = c.Do(req);
  release.Open();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kTimeout)) << r.error().message();

  // Once the header is in, the body reads on past the header wait.
  Latch second, done;
  LocalServer stream([&](ResponseWriter& w, Request&) {
    w.header().Set("Content-Type", "text/event-stream");
    (void)w.Write("data: one\n\n");
    (void)w.Flush();
    second.Wait();
    (void)w.Write("data: two\n\n");
    (void)w.Flush();
    done.Open();
  });
  // A failed check below must not leave the handler waiting for ever.
  struct OpenAtEnd {
    Latch& l;
    ~OpenAtEnd() { l.Open(); }
  } open_second{second};
  req = GetFrom(stream, "/events");
  req.header_timeout = 500ms;  // a loaded machine may take a while to answer
  auto resp = c.Do(req);
  ASSERT_TRUE(resp) << resp.error().message();
  char buf[64];
  auto n = (*resp)->body().Read(buf, sizeof buf);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(std::string_view(buf, *n), "data: one\n\n");
  std::this_thread::sleep_for(600ms);  // past the header wait
  second.Open();
  n = (*resp)->body().Read(buf, sizeof buf);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(std::string_view(buf, *n), "data: two\n\n");
  done.Wait();
}

TEST(PlainClient, AnIdleWaitBoundsEachWaitForTheNextByteNotTheExchange) {
  Latch release;
  LocalServer silent([&](ResponseWriter&, Request&) { release.Wait(); });
  PlainClient c;
  PlainRequest req = GetFrom(silent, "/slow");
  req.idle_timeout = 50ms;
  auto r = c.Do(req);
  release.Open();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kTimeout)) << r.error().message();

  // An answer that goes on longer than the idle wait reads while each wait
  // is shorter; a body that stops coming ends.
  Latch second, stalled;
  LocalServer stream([&](ResponseWriter& w, Request&) {
    w.header().Set("Content-Type", "text/event-stream");
    (void)w.Write("data: one\n\n");
    (void)w.Flush();
    second.Wait();
    (void)w.Write("data: two\n\n");
    (void)w.Flush();
    stalled.Wait();
  });
  // A failed check below must not leave the handler waiting for ever.
  struct OpenAtEnd {
    Latch& a;
    Latch& b;
    ~OpenAtEnd() {
      a.Open();
      b.Open();
    }
  } open_at_end{second, stalled};
  req = GetFrom(stream, "/events");
  req.idle_timeout = 500ms;  // a loaded machine may take a while to answer
  auto resp = c.Do(req);
  ASSERT_TRUE(resp) << resp.error().message();
  char buf[64];
  auto n = (*resp)->body().Read(buf, sizeof buf);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(std::string_view(buf, *n), "data: one\n\n");
  std::this_thread::sleep_for(600ms);  // the exchange runs past the idle wait
  second.Open();
  n = (*resp)->body().Read(buf, sizeof buf);  // waits for the server's write
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(std::string_view(buf, *n), "data: two\n\n");
  n = (*resp)->body().Read(buf, sizeof buf);
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().Is(base::kTimeout)) << n.error().message();
}

TEST(PlainClient, ReadsAnswersOfEveryFraming) {
  auto answer = [](std::string bytes, bool close) {
    return [bytes, close](Conn& c) {
      (void)c.Write(bytes);
      if (close) c.Close();
    };
  };
  RawServer raw({
      // Up to the close, after an interim answer.
      answer("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end", true),
      // Chunked, and kept: the server then closes the kept connection, so
      // the next request goes on a new one.
      answer("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
             "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
             true),
      answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true),
      // Not HTTP.
      answer("SSH-2.0-OpenSSH\r\n\r\n", true),
      // Closed before an answer.
      answer("", true),
  });
  PlainClient c;
  PlainRequest req;
  req.port = raw.port;
  req.target = "/x";
  struct Want {
    int status;
    std::string body;
  } wants[] = {{200, "to the end"}, {404, "abcde"}, {200, "ok"}};
  for (const auto& w : wants) {
    auto a = c.Fetch(req, 1 << 20);
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->status, w.status);
    EXPECT_EQ(a->body, w.body);
  }
  auto a = c.Fetch(req, 1 << 20);
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().Is(base::kInvalid)) << a.error().message();
  a = c.Fetch(req, 1 << 20);
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().Is(base::kEOF)) << a.error().message();
  auto requests = raw.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0], fmt::format("GET /x HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", raw.port));
}

TEST(PlainClient, ReadsLongBodiesWholeOrCutAtTheLimit) {
  // Longer than one read, so a body of known length fills its buffer over
  // several reads; chunked bodies grow as they come.
  const std::string long_body(300 * 1024 + 7, 'x');
  const std::string chunk(100 * 1024, 'y');
  auto answer = [](std::string bytes) {
    return [bytes](Conn& c) {
      (void)c.Write(bytes);
      c.Close();
    };
  };
  const std::string known = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", long_body.size(), long_body);
  const std::string chunked = fmt::format("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n{:x}\r\n{}\r\n{:x}\r\n{}\r\n0\r\n\r\n",
                                          chunk.size(), chunk, chunk.size(), chunk);
  struct Case {
    const char* what;
    std::string bytes;
    size_t limit;
    std::string body;  // empty: the read fails with kEOF
  } cases[] = {
      {"known length, read whole", known, 1 << 20, long_body},
      {"known length, limit exactly its size", known, long_body.size(), long_body},
      {"known length, cut at the limit", known, 1000, long_body.substr(0, 1000)},
      {"chunked, read whole", chunked, 1 << 20, chunk + chunk},
      {"chunked, cut at the limit", chunked, 150 * 1024, (chunk + chunk).substr(0, 150 * 1024)},
      {"empty, known length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1 << 20, ""},
      {"known length, closed early", fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\nabc", 200 * 1024),
       1 << 20, ""},
  };
  std::vector<RawServer::Script> scripts;
  for (const Case& c : cases) scripts.push_back(answer(c.bytes));
  RawServer raw(std::move(scripts));
  PlainClient client;
  PlainRequest req;
  req.port = raw.port;
  req.target = "/x";
  for (const Case& c : cases) {
    auto a = client.Do(req);
    ASSERT_TRUE(a) << c.what << ": " << a.error().message();
    auto body = (*a)->ReadBody(c.limit);
    if (std::string_view(c.what).ends_with("closed early")) {
      ASSERT_FALSE(body) << c.what;
      EXPECT_TRUE(body.error().Is(base::kEOF)) << c.what << ": " << body.error().message();
      continue;
    }
    ASSERT_TRUE(body) << c.what << ": " << body.error().message();
    EXPECT_EQ(body->size(), c.body.size()) << c.what;
    EXPECT_TRUE(*body == c.body) << c.what;
  }
}

}  // namespace
}  // namespace http
