#include "lib/http/client.h"

#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "lib/http/proxy.h"
#include "lib/http/router.h"
#include "lib/http/local_server_for_test.h"
#include "lib/http/server.h"

namespace http {
namespace {

using namespace std::chrono_literals;

Handler EchoHandler() {
  return [](ResponseWriter& w, Request& r) {
    auto body = ReadAll(r.body());
    w.header().Set("X-Method", r.method);
    w.header().Set("X-Host", r.host);
    w.header().Set("X-Forwarded-For", r.header.Get("X-Forwarded-For"));
    w.header().Set("X-Test", r.header.Get("X-Test"));
    w.WriteHeader(r.path() == "/created" ? 201 : 200);
    (void)w.Write(fmt::format("{} {} cl={} body={}", r.method, r.target, r.content_length, body.value_or("<error>")));
  };
}

// Gives its bytes in small pieces, as a streamed upload would.
class PieceReader : public Reader {
 public:
  explicit PieceReader(std::string s) : s_(std::move(s)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min({n, size_t{3}, s_.size() - off_});
    std::copy_n(s_.data() + off_, k, buf);
    off_ += k;
    return k;
  }

 private:
  std::string s_;
  size_t off_ = 0;
};

TEST(ClientTest, RequestsWithStringAndStreamedBodies) {
  LocalServer srv(EchoHandler());
  Client client;
  auto got = client.Get(srv.URL("/a%20b?x=1"));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->first, 200);
  EXPECT_EQ(got->second, "GET /a%20b?x=1 cl=0 body=");

  ClientRequest post;
  post.method = "PUT";
  post.url = srv.URL("/created");
  post.body = "hello";
  post.header.Set("X-Test", "yes");
  auto resp = client.Do(post);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ((*resp)->status, 201);
  EXPECT_EQ((*resp)->header.Get("x-method"), "PUT");
  EXPECT_EQ((*resp)->header.Get("X-Test"), "yes");
  EXPECT_EQ(*(*resp)->ReadBody(), "PUT /created cl=5 body=hello");

  // The connection of the earlier requests was kept and used again.
  EXPECT_TRUE(client.Get(srv.URL("/again")).has_value());
  EXPECT_EQ(srv.connections.load(), 1);

  PieceReader pieces("streamed body");
  ClientRequest chunked;
  chunked.method = "POST";
  chunked.url = srv.URL("/up");
  chunked.body_reader = &pieces;  // length unknown: sent chunked
  auto c = client.Do(chunked);
  ASSERT_TRUE(c.has_value()) << c.error().message();
  EXPECT_EQ(*(*c)->ReadBody(), "POST /up cl=-1 body=streamed body");
}

// Each behaviour of a transfer on its own thread and on the caller's.
class ClientModes : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(OwnThreadOrCallers, ClientModes, ::testing::Bool());

TEST_P(ClientModes, StreamsTheAnswerWhileItIsWritten) {
  Latch gate;
  LocalServer srv([&](ResponseWriter& w, Request&) {
    (void)w.Write("first\n");
    (void)w.Flush();
    gate.Wait();
    (void)w.Write("second\n");
  });
  Client client;
  ClientRequest req;
  req.on_caller_thread = GetParam();
  req.url = srv.URL("/events");
  auto resp = client.Do(req);
  ASSERT_TRUE(resp.has_value());
  char buf[64];
  auto n = (*resp)->body().Read(buf, sizeof buf);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string(buf, *n), "first\n");  // before the handler went on
  gate.Open();
  EXPECT_EQ(*(*resp)->ReadBody(), "second\n");
}

TEST_P(ClientModes, TimeoutAndCancellation) {
  Latch release;
  LocalServer srv([&](ResponseWriter& w, Request& r) {
    (void)w.Write("partial");
    (void)w.Flush();
    r.context().WaitFor(10s);  // ends when the client goes away
    release.Open();
  });
  Client client;
  ClientRequest slow;
  slow.on_caller_thread = GetParam();
  slow.url = srv.URL("/slow");
  slow.timeout = 200ms;
  auto resp = client.Do(slow);
  ASSERT_TRUE(resp.has_value());
  auto body = (*resp)->ReadBody();
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().Is(base::kTimeout)) << body.error().message();
  release.Wait();

  base::Context ctx = base::WithCancel(base::Background());
  ClientRequest cancelled;
  cancelled.on_caller_thread = GetParam();
  cancelled.url = srv.URL("/slow");
  cancelled.context = ctx;
  auto r2 = client.Do(cancelled);
  ASSERT_TRUE(r2.has_value());
  char buf[16];
  ASSERT_TRUE((*r2)->body().Read(buf, sizeof buf).has_value());
  ctx.Cancel();
  auto rest = (*r2)->ReadBody();
  ASSERT_FALSE(rest.has_value());
  EXPECT_TRUE(rest.error().Is(base::kCanceled)) << rest.error().message();

  auto before = client.Do(cancelled);  // an ended context never starts a request
  ASSERT_FALSE(before.has_value());
  EXPECT_TRUE(before.error().Is(base::kCanceled));
}

TEST_P(ClientModes, IdleTimeoutCountsFromTheLastByte) {
  // Bytes that keep coming hold the request open past the idle limit...
  LocalServer steady([](ResponseWriter& w, Request& r) {
    for (int i = 0; i < 30; ++i) {
      (void)w.Write("x");
      (void)w.Flush();
      r.context().WaitFor(50ms);
    }
  });
  Client client;
  ClientRequest req;
  req.on_caller_thread = GetParam();
  req.url = steady.URL("/steady");
  req.idle_timeout = 1s;
  auto resp = client.Do(req);
  ASSERT_TRUE(resp.has_value());
  auto body = (*resp)->ReadBody();
  ASSERT_TRUE(body.has_value()) << body.error().message();
  EXPECT_EQ(*body, std::string(30, 'x'));

  // ...and silence ends it.
  Latch release;
  LocalServer silent([&](ResponseWriter& w, Request& r) {
    (void)w.Write("partial");
    (void)w.Flush();
    r.context().WaitFor(10s);  // ends when the client goes away
    release.Open();
  });
  req.url = silent.URL("/silent");
  req.idle_timeout = 200ms;
  auto quiet = client.Do(req);
  ASSERT_TRUE(quiet.has_value());
  auto rest = (*quiet)->ReadBody();
  ASSERT_FALSE(rest.has_value());
  EXPECT_TRUE(rest.error().Is(base::kTimeout)) << rest.error().message();
  release.Wait();
}

TEST(ClientTest, DialCheckRefusesAddressesBeforeConnecting) {
  LocalServer srv(EchoHandler());
  std::vector<std::string> asked;
  ClientOptions o;
  o.dial_check = [&](std::string_view ip, int port) {
    asked.push_back(fmt::format("{}:{}", ip, port));
    return false;
  };
  Client refusing(o);
  auto got = refusing.Get(srv.URL("/"));
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(kRefusedAddress)) << got.error().message();
  EXPECT_EQ(asked, std::vector<std::string>{fmt::format("127.0.0.1:{}", srv.port)});
  EXPECT_EQ(srv.connections.load(), 0);

  // A redirect to a refused address is refused too.
  LocalServer redirector([&](ResponseWriter& w, Request& r) { Redirect(w, r, srv.URL("/"), 302); });
  ClientOptions only_redirector;
  only_redirector.dial_check = [&](std::string_view, int port) { return port == redirector.port; };
  ClientRequest req;
  req.url = redirector.URL("/go");
  req.follow_redirects = true;
  auto followed = Client(only_redirector).Do(req);
  ASSERT_FALSE(followed.has_value());
  EXPECT_TRUE(followed.error().Is(kRefusedAddress));
  EXPECT_EQ(srv.connections.load(), 0);

  // A name whose first address is refused and whose next one is allowed:
  // the request goes to the allowed one and succeeds.
  ClientOptions second;
  second.resolve = {fmt::format("two.test:{}:127.0.0.2,127.0.0.1", srv.port)};
  asked.clear();
  second.dial_check = [&](std::string_view ip, int port) {
    asked.push_back(fmt::format("{}:{}", ip, port));
    return ip == "127.0.0.1";
  };
  auto delivered = Client(second).Get(fmt::format("http://two.test:{}/", srv.port));
  ASSERT_TRUE(delivered.has_value()) << delivered.error().message();
  EXPECT_EQ(delivered->first, 200);
  EXPECT_EQ(asked, (std::vector<std::string>{fmt::format("127.0.0.2:{}", srv.port), fmt::format("127.0.0.1:{}", srv.port)}));
  EXPECT_EQ(srv.connections.load(), 1);
}

TEST_P(ClientModes, StatusTextAndHeaderTimeout) {
  // The reason phrase as the server wrote it.
  LocalServer srv([](ResponseWriter& w, Request& r) { w.WriteHeader(r.path() == "/gone" ? 404 : 299); });
  Client client;
  for (auto [path, want] : {std::pair{"/gone", "Not Found"}, std::pair{"/odd", ""}}) {
    ClientRequest req;
    req.on_caller_thread = GetParam();
    req.url = srv.URL(path);
    auto resp = client.Do(req);
    ASSERT_TRUE(resp.has_value()) << resp.error().message();
    EXPECT_EQ((*resp)->status_text, want) << path;
  }

  // A header that does not come in time ends the request; the wait counts
  // from when the request (with its body) went out.
  Latch release;
  LocalServer slow([&](ResponseWriter& w, Request& r) {
    (void)ReadAll(r.body());
    r.context().WaitFor(r.path() == "/late" ? 10s : 100ms);
    w.WriteHeader(200);
    if (r.path() == "/late") release.Open();
  });
  ClientRequest late;
  late.on_caller_thread = GetParam();
  late.url = slow.URL("/late");
  late.body = std::string(1 << 20, 'b');
  late.header_timeout = 300ms;
  auto timed_out = client.Do(late);
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_TRUE(timed_out.error().Is(base::kTimeout)) << timed_out.error().message();
  release.Wait();
  ClientRequest soon = late;
  soon.url = slow.URL("/soon");
  soon.header_timeout = 5s;
  auto answered = client.Do(soon);
  ASSERT_TRUE(answered.has_value()) << answered.error().message();
  EXPECT_EQ((*answered)->status, 200);
}

TEST_P(ClientModes, ReadBodyIntoTakesTheWholeBodyOrCutsItAtTheLimit) {
  // /len/N: N bytes with their length; /pieces/N: N bytes in flushed pieces
  // of 1000, no length; /short: a length of 5000 and 100 bytes, then the end.
  LocalServer srv([](ResponseWriter& w, Request& r) {
    std::string path(r.path());
    size_t n = std::strtoull(path.substr(path.rfind('/') + 1).c_str(), nullptr, 10);
    std::string body;
    for (size_t i = 0; i < n; ++i) body += static_cast<char>('a' + i % 26);
    if (path.starts_with("/len/")) {
      w.header().Set("Content-Length", std::to_string(n));
      (void)w.Write(body);
    } else if (path.starts_with("/pieces/")) {
      for (size_t at = 0; at < n; at += 1000) {
        (void)w.Write(std::string_view(body).substr(at, 1000));
        (void)w.Flush();
      }
    } else {
      w.header().Set("Content-Length", "5000");
      (void)w.Write(std::string(100, 'x'));
    }
  });
  auto expected = [](size_t n) {
    std::string b;
    for (size_t i = 0; i < n; ++i) b += static_cast<char>('a' + i % 26);
    return b;
  };
  Client client;
  struct Case {
    std::string path;
    size_t limit, want;
  } cases[] = {
      {"/len/0", 10, 0},          {"/len/10", 10, 10},        {"/len/11", 10, 11},       {"/len/3000000", 10, 11},
      {"/len/3000000", 1 << 22, 3000000}, {"/pieces/25000", 1 << 20, 25000}, {"/pieces/25000", 2500, 2501},
  };
  for (const Case& c : cases) {
    ClientRequest req;
    req.on_caller_thread = GetParam();
    req.url = srv.URL(c.path);
    auto resp = client.Do(req);
    ASSERT_TRUE(resp.has_value()) << resp.error().message();
    std::string got = "left over";
    auto read = (*resp)->ReadBodyInto(&got, c.limit);
    ASSERT_TRUE(read.has_value()) << c.path << ": " << read.error().message();
    EXPECT_EQ(got, expected(c.want)) << c.path << " limit " << c.limit;
  }

  ClientRequest cut;
  cut.on_caller_thread = GetParam();
  cut.url = srv.URL("/short");
  auto resp = client.Do(cut);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  std::string got;
  auto read = (*resp)->ReadBodyInto(&got, 1 << 20);
  ASSERT_FALSE(read.has_value()) << got.size();
  EXPECT_NE(read.error().message().find("/short"), std::string::npos) << read.error().message();

  // A refused address ends the request before any connection.
  ClientOptions o;
  o.dial_check = [](std::string_view, int) { return false; };
  ClientRequest refused;
  refused.on_caller_thread = GetParam();
  refused.url = srv.URL("/len/1");
  auto no = Client(o).Do(refused);
  ASSERT_FALSE(no.has_value());
  EXPECT_TRUE(no.error().Is(kRefusedAddress)) << no.error().message();
}

TEST(ProxyTest, PassesRequestsAndAnswersThrough) {
  LocalServer upstream(EchoHandler());
  auto proxy = ReverseProxy({.target = upstream.URL("/base")});
  ASSERT_TRUE(proxy.has_value());
  LocalServer front(*proxy);
  Client client;
  ClientRequest req;
  req.method = "POST";
  req.url = front.URL("/x%2Fy?q=1");
  req.body = "payload";
  req.header.Set("Host", "app.localhost");
  req.header.Set("Connection", "X-Test");  // names a hop-by-hop field: dropped
  req.header.Set("X-Test", "dropped");
  auto resp = client.Do(req);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ((*resp)->status, 200);
  EXPECT_EQ(*(*resp)->ReadBody(), "POST /base/x%2Fy?q=1 cl=7 body=payload");
  EXPECT_EQ((*resp)->header.Get("X-Host"), "app.localhost");
  EXPECT_EQ((*resp)->header.Get("X-Forwarded-For"), "127.0.0.1");
  EXPECT_EQ((*resp)->header.Get("X-Test"), "");

  auto dead = ReverseProxy({.target = "http://127.0.0.1:1/"});
  ASSERT_TRUE(dead.has_value());
  LocalServer front2(*dead);
  auto bad = client.Get(front2.URL("/"));
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->first, 502);
  EXPECT_FALSE(ReverseProxy({.target = "ftp://x/"}).has_value());
}

class ProxyModes : public ::testing::TestWithParam<bool> {};

TEST(ProxyTest, SameThreadPassesBodiesAndRefusesOversizedOnes) {
  LocalServer upstream(EchoHandler());
  ProxyOptions o{.target = upstream.URL("/base")};
  o.same_thread = true;
  o.max_body = 8;
  auto proxy = ReverseProxy(o);
  ASSERT_TRUE(proxy.has_value());
  LocalServer front(*proxy);
  Client client;
  for (const auto& [body, want] : std::vector<std::pair<std::string, int>>{{"payload", 200}, {"too long a body", 413}}) {
    ClientRequest req;
    req.method = "POST";
    req.url = front.URL("/x%2Fy?q=1");
    req.body = body;
    auto resp = client.Do(req);
    ASSERT_TRUE(resp.has_value()) << resp.error().message();
    EXPECT_EQ((*resp)->status, want) << body;
    if (want == 200) { EXPECT_EQ(*(*resp)->ReadBody(), "POST /base/x%2Fy?q=1 cl=7 body=payload"); }
  }
}
INSTANTIATE_TEST_SUITE_P(ClientOrSameThread, ProxyModes, ::testing::Bool());

TEST_P(ProxyModes, ModifierErrorStepAndNoForwardingHeaders) {
  LocalServer upstream(EchoHandler());
  ProxyOptions o{.target = upstream.URL("")};
  o.same_thread = GetParam();
  o.forwarding_headers = false;
  o.modify = [](int, Header& answer, const Request& in) -> base::Status {
    if (in.path() == "/refuse") return base::Fail("refused by the modifier");
    answer.Set("X-Modified", "yes");
    return base::Ok();
  };
  o.error = [](ResponseWriter& w, const Request&, const base::Error& e) {
    w.header().Set("Retry-After", "1");
    w.WriteHeader(503);
    (void)w.Write(e.message());
  };
  auto proxy = ReverseProxy(o);
  ASSERT_TRUE(proxy.has_value());
  LocalServer front(*proxy);
  Client client;
  ClientRequest req;
  req.url = front.URL("/x");
  req.header.Set("X-Forwarded-For", "10.0.0.1");
  auto resp = client.Do(req);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ((*resp)->header.Get("X-Forwarded-For"), "");  // neither the client's nor the proxy's
  EXPECT_EQ((*resp)->header.Get("X-Modified"), "yes");
  auto refused = client.Get(front.URL("/refuse"));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->first, 503);
  EXPECT_EQ(refused->second, "refused by the modifier");

  ProxyOptions dead_opts{.target = "http://127.0.0.1:1/"};
  dead_opts.error = o.error;
  dead_opts.same_thread = GetParam();
  auto dead = ReverseProxy(dead_opts);
  LocalServer front2(*dead);
  auto bad = client.Get(front2.URL("/"));
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->first, 503);
}

// A body taken whole is replaced and sent with its own length; bodies not
// taken pass as they are; one too long, or a failed replacement, goes to
// the error step.
TEST_P(ProxyModes, ReplacesWholeBodiesItTakes) {
  LocalServer upstream([](ResponseWriter& w, Request& r) {
    const std::string body = r.path() == "/long" ? std::string(5000, 'l') : "page of " + r.path();
    w.header().Set("Content-Type", r.path() == "/plain" ? "text/plain" : "text/html");
    w.header().Set("Content-Length", std::to_string(body.size()));
    (void)w.Write(body);
  });
  ProxyOptions o{.target = upstream.URL("")};
  o.same_thread = GetParam();
  o.max_answer_body = 4096;
  o.takes_body = [](int status, const Header& answer, const Request&) {
    return status == 200 && answer.Get("Content-Type") == "text/html";
  };
  o.replace_body = [](std::string body, Header& answer, const Request& in) -> base::Result<std::string> {
    if (in.path() == "/fail") return base::Fail("replacement failed");
    answer.Set("X-Replaced", "1");
    return "<" + body + " rewritten>";
  };
  o.error = [](ResponseWriter& w, const Request&, const base::Error& e) {
    w.WriteHeader(503);
    (void)w.Write(e.message());
  };
  auto proxy = ReverseProxy(o);
  ASSERT_TRUE(proxy.has_value());
  LocalServer front(*proxy);
  Client client;
  struct Case {
    const char* path;
    int status;
    std::string body;
    std::string replaced;  // X-Replaced
  } cases[] = {
      {"/a", 200, "<page of /a rewritten>", "1"},
      {"/plain", 200, "page of /plain", ""},
      {"/long", 503, "", ""},
      {"/fail", 503, "replacement failed", ""},
  };
  for (const Case& c : cases) {
    ClientRequest req;
    req.url = front.URL(c.path);
    auto resp = client.Do(req);
    ASSERT_TRUE(resp.has_value()) << c.path;
    const std::string body = (*resp)->ReadBody().value_or("<read failed>");
    EXPECT_EQ((*resp)->status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(body, c.body) << c.path;
      EXPECT_EQ((*resp)->header.Get("Content-Length"), std::to_string(c.body.size())) << c.path;
    } else if (!c.body.empty()) {
      EXPECT_EQ(body, c.body) << c.path;
    } else {
      EXPECT_NE(body.find("4096"), std::string::npos) << c.path << ": " << body;
    }
    EXPECT_EQ((*resp)->header.Get("X-Replaced"), c.replaced) << c.path;
  }
}

// Each piece of a streamed answer reaches the client while the upstream
// still holds the next one back.
TEST_P(ProxyModes, StreamsEachPieceAtOnce) {
  Latch first_seen;
  LocalServer upstream([&](ResponseWriter& w, Request&) {
    w.header().Set("Content-Type", "text/event-stream");
    w.WriteHeader(200);
    (void)w.Write("data: 1\n\n");
    (void)w.Flush();
    first_seen.Wait();
    (void)w.Write("data: 2\n\n");
  });
  ProxyOptions so{.target = upstream.URL("")};
  so.same_thread = GetParam();
  auto proxy = ReverseProxy(so);
  ASSERT_TRUE(proxy.has_value());
  LocalServer front(*proxy);
  Client client;
  ClientRequest req;
  req.url = front.URL("/stream");
  auto resp = client.Do(req);
  ASSERT_TRUE(resp.has_value());
  char buf[64];
  std::string got;
  while (got.find("\n\n") == std::string::npos) {
    auto n = (*resp)->body().Read(buf, sizeof buf);
    ASSERT_TRUE(n.has_value());
    ASSERT_GT(*n, 0u);
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "data: 1\n\n");
  first_seen.Open();
  EXPECT_EQ(*(*resp)->ReadBody(), "data: 2\n\n");
}

}  // namespace
}  // namespace http
