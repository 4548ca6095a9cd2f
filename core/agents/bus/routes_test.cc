// The bus routes through real HTTP on loopback: the caller guard, send's
// checks and replies, subscribe's roles, limits, cursor, replay and stream.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "core/agents/bus/core.h"
#include "core/agents/bus/requests.h"
#include "core/agents/bus/retired.h"
#include "lib/http/listener.h"
#include "lib/http/raw_conn_for_test.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
#include "lib/http/server.h"

namespace fernwick::wire {
namespace {

constexpr char kRoutesDoc[] = "/abs/doc.html";

// One raw HTTP/1.1 connection; reads as much as a test waits for.
class Conn : public http::RawConnForTest {
 public:
  explicit Conn(int port) : RawConnForTest(port) {}
  void Send(const std::string& method, const std::string& target,
            const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body = "") {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)Write(req);
  }
  // Reads a complete answer with a Content-Length body.
  std::pair<int, std::string> Answer() {
    if (!ReadUntil("\r\n\r\n")) return {0, data()};
    size_t end = data().find("\r\n\r\n");
    std::string head = data().substr(0, end);
    size_t cl = head.find("Content-Length: ");
    size_t len = cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 16));
    while (data().size() < end + 4 + len && ReadMore()) {
    }
    int status = std::stoi(head.substr(9, 3));
    std::string body = data().substr(end + 4, len);
    Consume(end + 4 + len);
    return {status, body};
  }
};

struct RoutesTest : ::testing::Test {
  std::atomic<int> retired_notes{0};
  std::atomic<int> pokes{0};
  std::atomic<int> leases{0};
  std::atomic<bool> ai_offered{false};
  std::unique_ptr<Core> core;
  std::unique_ptr<http::Server> server;
  int port = 0;

  void SetUp() override {
    Documents docs;
    docs.caller = [this](const http::Request& r) {
      Caller c;
      std::string origin = r.header.Get("Origin");
      c.allowed = origin.empty() || origin == "http://127.0.0.1:" + std::to_string(port);
      c.page = !PageURL(r).empty();
      return c;
    };
    docs.target = [](const http::Request& r, bool page, std::string_view file) -> std::optional<Document> {
      std::string want = page ? PageURL(r) : std::string(file);
      if (want != "http://127.0.0.1/doc.html" && want != kRoutesDoc) return std::nullopt;
      return Document{kRoutesDoc, "doc.html", nullptr};
    };
    docs.may_use_programs = [](const Document&, bool, std::string_view token) { return token != "wrong"; };
    docs.poke = [this](const Document&) { ++pokes; };
    docs.lease = [this](const Document&) { ++leases; };
    docs.unlease = [this](const Document&) { --leases; };
    Policy policy;
    policy.note_retired_helper = [this] { ++retired_notes; };
    policy.ai_edit_offered = [this] { return ai_offered.load(); };
    policy.ai_edit_for = [](const std::string&) { return std::pair{true, false}; };
    auto write_error = [](http::ResponseWriter& w, int status, std::string_view msg) {
      w.header().Set("Content-Type", "application/json");
      w.WriteHeader(status);
      (void)w.Write(fmt::format("{{\"error\":\"{}\"}}\n", msg));
    };
    core = std::make_unique<Core>(docs, policy, nullptr, write_error);
    http::ServerOptions opts;
    opts.handler = core->Mux();
    server = std::make_unique<http::Server>(opts);
    auto l = http::ListenTCP("127.0.0.1", 0);
    ASSERT_TRUE(l);
    port = http::ListenerPort(**l);
    server->Serve(*l);
  }
  void TearDown() override {
    core->Shutdown();
    (void)server->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }

  std::pair<int, std::string> Post(const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {},
                                   std::string type = "application/json") {
    Conn c(port);
    headers.emplace_back("Content-Type", type);
    c.Send("POST", "/_/wire/send", headers, body);
    return c.Answer();
  }
  std::pair<int, std::string> PagePost(const std::string& body) {
    return Post(body, {{"Page-URL", "http://127.0.0.1/doc.html"}});
  }
  // Opens a stream and waits for its header.
  std::unique_ptr<Conn> Stream(const std::string& query, std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto c = std::make_unique<Conn>(port);
    c->Send("GET", "/_/wire/subscribe?" + query, headers);
    EXPECT_TRUE(c->ReadUntil("\r\n\r\n"));
    return c;
  }
  std::unique_ptr<Conn> PageStream(std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto c = Stream("page-url=http://127.0.0.1/doc.html", std::move(headers));
    EXPECT_TRUE(c->ReadUntil("event: cursor\n"));
    EXPECT_TRUE(c->ReadUntil("\n\n"));
    return c;
  }
};

TEST_F(RoutesTest, GuardRefusesOtherOrigins) {
  std::string other = "http://other.localhost:" + std::to_string(port);
  for (auto [method, path] : {std::pair{"GET", "/_/wire/subscribe?file=/abs/doc.html"},
                              std::pair{"POST", "/_/wire/send"}, std::pair{"GET", "/_/wire/runs/r/files/1"}}) {
    Conn c(port);
    c.Send(method, path, {{"Origin", other}});
    auto [status, body] = c.Answer();
    EXPECT_EQ(status, 403) << path;
    EXPECT_EQ(body, "Forbidden\n") << path;
  }
}

TEST_F(RoutesTest, SendChecks) {
  auto env = [](std::string type, std::string id = "r1") {
    return R"({"type":")" + type + R"(","id":")" + id + R"(","file":"/abs/doc.html"})";
  };
  struct Case {
    std::string body, type;
    int status;
    std::string error;
  } cases[] = {
      {env("wire/x"), "text/plain", 415, "expected application/json"},
      {env("wire/x"), "Application/JSON; charset=utf-8", 200, ""},
      {env("wire/x"), "application/vnd.x+json", 200, ""},
      {env("wire"), "application/json", 400, "invalid type"},
      {env("wire/"), "application/json", 200, ""},
      {env("Wire/request"), "application/json", 400, "invalid type"},
      {env("wire/" + std::string(59, 'x')), "application/json", 200, ""},
      {env("wire/" + std::string(60, 'x')), "application/json", 400, "invalid type"},
      {env("wire/x", ""), "application/json", 400, "invalid id"},
      {env("wire/x", std::string(128, 'i')), "application/json", 200, ""},
      {env("wire/x", std::string(129, 'i')), "application/json", 400, "invalid id"},
      {R"({"type":"wire/x","id":"a","file":"/abs/other.html"})", "application/json", 404, "unknown file"},
      {R"({"v":"1","type":"wire/x","id":"a"})", "application/json", 400, "invalid JSON"},
      {"null", "application/json", 400, "invalid type"},
      {"{} {}", "application/json", 400, "invalid JSON"},
      {R"({"TYPE":"wire/x","Id":"a","FILE":"/abs/doc.html"})", "application/json", 200, ""},
  };
  for (const auto& c : cases) {
    auto [status, body] = Post(c.body, {}, c.type);
    EXPECT_EQ(status, c.status) << c.body;
    if (status == 200) {
      EXPECT_EQ(body, "{\"delivered\":0,\"observers\":0,\"ok\":true}\n") << c.body;
    } else {
      EXPECT_EQ(body, "{\"error\":\"" + c.error + "\"}\n") << c.body;
    }
  }
}

TEST_F(RoutesTest, BodyLimit) {
  std::string head = R"({"type":"wire/x","id":"a","file":"/abs/doc.html","text":")";
  std::string exact = head + std::string(1'048'576 - head.size() - 2, 'x') + "\"}";
  ASSERT_EQ(exact.size(), 1'048'576u);
  EXPECT_EQ(Post(exact).first, 200);
  std::string over = head + std::string(1'048'576 - head.size() - 1, 'x') + "\"}";
  auto [status, body] = Post(over);
  EXPECT_EQ(status, 413);
  EXPECT_EQ(body, "{\"error\":\"wire frame too large\"}\n");
}

TEST_F(RoutesTest, PageStreamGetsCursorFramesAndKeepalive) {
  core->SetKeepalive(std::chrono::milliseconds(1));
  auto s = PageStream();
  EXPECT_NE(s->data().find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(s->data().find("Cache-Control: no-store"), std::string::npos);
  size_t at = s->data().find("event: cursor\nid: ");
  ASSERT_NE(at, std::string::npos);
  std::string seq = s->data().substr(at + 18, s->data().find('\n', at + 18) - at - 18);
  EXPECT_NE(s->data().find("data: {\"seq\":" + seq + "}\n\n"), std::string::npos);
  EXPECT_TRUE(s->ReadUntil(": keepalive\n\n"));
  // A program's frame; a page's text is cut to 4096 bytes, its from and
  // file stamped.
  auto [st, reply] = Post(R"({"type":"wire/status","id":"r1","file":"/abs/doc.html","text":"<hi>"})");
  EXPECT_EQ(reply, "{\"delivered\":0,\"observers\":1,\"ok\":true}\n");
  EXPECT_TRUE(s->ReadUntil(
      R"(data: {"v":1,"type":"wire/status","id":"r1","from":"process","file":"/abs/doc.html","text":"<hi>"})"));
  std::string long_text = std::string(4095, 'a') + "\xc3\xa9";
  PagePost(R"({"type":"wire/status","id":"r2","from":"process","file":"/etc/x.html","text":")" + long_text + "\"}");
  EXPECT_TRUE(s->ReadUntil(R"("id":"r2","from":"page","file":"/abs/doc.html","text":")" + std::string(4095, 'a') +
                           "\\ufffd\"}\n\n"));
}

TEST_F(RoutesTest, ReconnectReplaysOnlyNewerOutcomes) {
  auto s = PageStream();
  size_t at = s->data().find("id: ");
  std::string cursor = s->data().substr(at + 4, s->data().find('\n', at) - at - 4);
  s.reset();
  Post(R"({"type":"wire/done","id":"old","file":"/abs/doc.html"})");
  auto mid = PageStream();
  Post(R"({"type":"wire/status","id":"new","file":"/abs/doc.html"})");
  Post(R"({"type":"wire/done","id":"new","file":"/abs/doc.html"})");
  ASSERT_TRUE(mid->ReadUntil(R"("type":"wire/done","id":"new")"));
  // From the first cursor both outcomes come back, never the status.
  auto a = PageStream({{"Last-Event-ID", cursor}});
  ASSERT_TRUE(a->ReadUntil(R"("id":"old")"));
  ASSERT_TRUE(a->ReadUntil(R"("id":"new")"));
  EXPECT_EQ(a->data().find("wire/status"), std::string::npos);
  // From the old outcome's number only the newer one.
  size_t old_at = a->data().find(R"("id":"old")");
  size_t id_at = a->data().rfind("id: ", old_at);
  std::string old_seq = a->data().substr(id_at + 4, a->data().find('\n', id_at) - id_at - 4);
  auto b = PageStream({{"Last-Event-ID", old_seq}});
  Post(R"({"type":"wire/status","id":"marker","file":"/abs/doc.html"})");
  ASSERT_TRUE(b->ReadUntil(R"("id":"marker")"));
  EXPECT_NE(b->data().find(R"("id":"new")"), std::string::npos);
  EXPECT_EQ(b->data().find(R"("id":"old")"), std::string::npos);
}

TEST_F(RoutesTest, SubscribeRolesAndLimits) {
  // A page may not be the handler; modes are exact.
  {
    Conn c(port);
    c.Send("GET", "/_/wire/subscribe?role=handler&page-url=http://127.0.0.1/doc.html", {});
    EXPECT_EQ(c.Answer().first, 403);
  }
  {
    Conn c(port);
    c.Send("GET", "/_/wire/subscribe?role=handler&mode=JSONL&file=/abs/doc.html", {});
    auto [status, body] = c.Answer();
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body, "{\"error\":\"invalid handler mode\"}\n");
  }
  {
    Conn c(port);
    c.Send("GET", "/_/wire/subscribe?file=/abs/nope.html", {});
    EXPECT_EQ(c.Answer().first, 404);
  }
  // "Handler" in another letter case is an observer.
  auto o8 = Stream("role=Handler&file=/abs/doc.html");
  EXPECT_NE(o8->data().find(" 200 "), std::string::npos);
  EXPECT_FALSE(core->hub().HandlerMode(kRoutesDoc).second);
  auto handler = Stream("role=handler&file=/abs/doc.html");
  EXPECT_EQ(leases.load(), 1);
  {
    Conn c(port);
    c.Send("GET", "/_/wire/subscribe?role=handler&file=/abs/doc.html", {});
    auto [status, body] = c.Answer();
    EXPECT_EQ(status, 409);
    EXPECT_EQ(body, "Conflict\n");
  }
  std::vector<std::unique_ptr<Conn>> observers;
  for (int i = 0; i < 6; ++i) observers.push_back(PageStream());
  {
    Conn c(port);
    c.Send("GET", "/_/wire/subscribe?page-url=http://127.0.0.1/doc.html", {});
    auto [status, body] = c.Answer();
    EXPECT_EQ(status, 429);
    EXPECT_EQ(body, "Too Many Requests\n");
  }
}

TEST_F(RoutesTest, NamedRequestsAndRetiredHelpers) {
  auto obs = PageStream();
  // A page's named request with nobody to answer it.
  auto [st, reply] = PagePost(R"({"type":"wire/request","id":"q1","helper":"summarise"})");
  EXPECT_EQ(st, 200);
  EXPECT_EQ(reply,
            "{\"delivered\":0,\"observers\":1,\"ok\":true,\"refused\":{\"code\":\"programs_unavailable\",\"message\":"
            "\"This HTML file's code needs updating to work in Fernwick. AI Editing can update it.\",\"source\":"
            "\"host\"}}\n");
  EXPECT_EQ(retired_notes.load(), 1);
  // The same from a program is not refused.
  EXPECT_EQ(Post(R"({"type":"wire/request","id":"q2","helper":"summarise","file":"/abs/doc.html"})").second,
            "{\"delivered\":0,\"observers\":1,\"ok\":true}\n");
  // A raw handler never sees a named describe; the page gets the refusal.
  auto handler = Stream("role=handler&file=/abs/doc.html");
  auto [st2, reply2] = PagePost(R"({"type":"wire/describe","id":"d1","helper":"summarise"})");
  EXPECT_EQ(reply2,
            "{\"delivered\":0,\"observers\":1,\"ok\":true,\"refused\":{\"code\":\"helper_protocol_unsupported\","
            "\"message\":\"this handler does not support named helpers\",\"source\":\"host\"}}\n");
  EXPECT_TRUE(obs->ReadUntil(R"("type":"wire/error","id":"d1")"));
  EXPECT_EQ(PagePost(R"({"type":"wire/request","id":"plain"})").second,
            "{\"delivered\":1,\"observers\":1,\"ok\":true}\n");
  EXPECT_TRUE(handler->ReadUntil(R"("id":"plain")"));
  EXPECT_EQ(handler->data().find("wire/describe"), std::string::npos);
  // Retired helpers answer themselves; a wrong token is refused first.
  EXPECT_EQ(PagePost(R"({"type":"wire/request","id":"p1","helper":"programs"})").second,
            "{\"delivered\":1,\"observers\":0,\"ok\":true}\n");
  EXPECT_TRUE(obs->ReadUntil(R"("id":"p1","from":"process","file":"/abs/doc.html","helper":"programs",)"
                             R"("text":"This HTML file's code needs updating to work in Fernwick. AI Editing can )"
                             R"(update it.","payload":{"code":"programs_unavailable","source":"host"}})"));
  auto [st3, reply3] = Post(R"({"type":"wire/request","id":"p2","helper":"programs"})",
                            {{"Page-URL", "http://127.0.0.1/doc.html"}, {"Save-Token", "wrong"}});
  EXPECT_EQ(st3, 403);
  EXPECT_EQ(reply3, "{\"error\":\"invalid token\"}\n");
  // A program's outcome pokes the live sync; a page's does not.
  PagePost(R"({"type":"wire/done","id":"z1"})");
  EXPECT_EQ(pokes.load(), 0);
  Post(R"({"type":"wire/done","id":"z2","file":"/abs/doc.html"})");
  EXPECT_EQ(pokes.load(), 1);
}

TEST(Retired, Answers) {
  struct Case {
    std::string helper, type, code, text;
  } cases[] = {
      {"ai-tools", "wire/request", "ai_unavailable", "This HTML file's code needs updating. AI Editing can update it."},
      {"ai-tools", "wire/describe", "invalid_type", "ai-tools does not support wire/describe"},
      {"file-search", "wire/describe", "invalid_type", "This built-in program does not support that request."},
      {"folder-watch", "wire/request", "programs_unavailable", std::string(kTextProgramsUnavailable)},
      {"programs", "wire/describe", "programs_unavailable", std::string(kTextProgramsUnavailable)},
  };
  for (const auto& c : cases) {
    Envelope req{.type = c.type, .id = "i", .file = "/f.html", .helper = c.helper};
    Envelope e = RetiredHelperAnswer(req);
    EXPECT_EQ(e.type, "wire/error");
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(*e.payload, R"({"code":")" + c.code + R"(","source":"host"})");
  }
  EXPECT_FALSE(IsRetiredHelper("ai-edit"));
}

}  // namespace
}  // namespace fernwick::wire

namespace fernwick::wire {
namespace {

TEST_F(RoutesTest, BuiltInHelpersAnswerOnTheChannel) {
  setenv("MOCK_MODEL", "1", 1);
  const std::string request =
      R"({"type":"wire/request","id":"e1","helper":"ai-edit",)"
      R"("payload":{"elementHTML":"<p>a</p>","tag":"p","comment":"shorter"}})";
  // Not offered on this site: a named request like any other.
  auto [status0, body0] = PagePost(request);
  EXPECT_EQ(status0, 200);
  EXPECT_NE(body0.find(R"("code":"programs_unavailable")"), std::string::npos) << body0;

  ai_offered = true;
  auto stream = PageStream();
  auto [status, body] = PagePost(request);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "{\"delivered\":1,\"observers\":0,\"ok\":true}\n");
  ASSERT_TRUE(stream->ReadUntil(R"("type":"wire/done")"));
  EXPECT_NE(stream->data().find(R"("type":"wire/ack")"), std::string::npos);
  EXPECT_NE(stream->data().find("mock edit: shorter"), std::string::npos);

  auto [refused, why] = Post(request, {{"Page-URL", "http://127.0.0.1/doc.html"}, {"Save-Token", "wrong"}});
  EXPECT_EQ(refused, 403);
  EXPECT_EQ(why, "{\"error\":\"invalid token\"}\n");
  // A cancel that names no running run goes on to the channel.
  auto [cancelled, cbody] = PagePost(R"({"type":"wire/cancel","id":"nope"})");
  EXPECT_EQ(cancelled, 200);
  EXPECT_EQ(cbody, "{\"delivered\":0,\"observers\":1,\"ok\":true}\n");
  unsetenv("MOCK_MODEL");
}

}  // namespace
}  // namespace fernwick::wire
